/*
 * Checks how a bundle's resources folder is chosen, how its Info.json is read and how resource
 * names become paths. The first test reads the resources shipped with the program; the others
 * build small trees in a temporary folder. A lookup gives a path only for an existing file inside
 * the resources folder, and an empty optional otherwise.
 */
#include "platform/foundation/Bundle.h"

#include <gtest/gtest.h>

#include "platform/base/Log.h"
#include "tests/support/TempDir.h"

using namespace zuvo::platform;
using zuvo::testing::TempDir;

TEST(BundleTest, MainBundleReadsTheShippedInfo) {
  const Bundle& b = Bundle::main();
  EXPECT_EQ(b.displayName(), "ZuVO");
  EXPECT_EQ(b.bundleName(), "ZuVO");
  EXPECT_EQ(b.shortVersionString(), "1.0");
  EXPECT_EQ(b.version(), "1.0.0");
  ASSERT_NE(b.objectForInfoDictionaryKey("CFBundleVersion"), nullptr);
  EXPECT_EQ(b.objectForInfoDictionaryKey("NoSuchKey"), nullptr);
  auto info = b.pathForResource("Info", "json");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->parent_path(), b.resourcesPath());
  EXPECT_TRUE(b.pathForResource("en", "json", "strings"));
}

TEST(BundleTest, ResourceLookupStaysInsideTheResourcesFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir / "res" / "sounds");
  TempDir::writeFile(dir / "res" / "sounds" / "beep.wav", "RIFF");
  TempDir::writeFile(dir / "res" / "README", "x");
  // This file really exists, so the lookups that point at it below must fail for leaving the
  // folder and not for a missing file.
  TempDir::writeFile(dir / "outside.json", "{}");
  Bundle b(dir / "res");

  EXPECT_EQ(b.pathForResource("beep", "wav", "sounds"), dir / "res" / "sounds" / "beep.wav");
  // An empty extension adds no dot to the name.
  EXPECT_EQ(b.pathForResource("README", ""), dir / "res" / "README");
  struct Case {
    const char *name, *ext, *subdir;
  };
  // Existence alone is not enough: "sounds/beep" with "wav" would lead to a real file. In the last
  // case the extension carries the path that climbs out.
  const Case refused[] = {
      {"beep", "wav", ""},         // wrong folder
      {"beep", "mp3", "sounds"},   // no such file
      {"sounds", "", ""},          // a folder is no resource
      {"../outside", "json", ""},  // leaves the folder
      {"outside", "json", ".."},   // so does the sub-folder
      {"sounds/beep", "wav", ""},  // a name is one path part
      {"..", "", ""},
      {"", "wav", "sounds"},
      {"beep", "wav", "/sounds"},  // absolute sub-folder
      {"x", "/../../outside.json", ""},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.name) + "." + c.ext + " in " + c.subdir);
    EXPECT_FALSE(b.pathForResource(c.name, c.ext, c.subdir).has_value());
  }
}

TEST(BundleTest, MissingOrMalformedInfoLeavesValuesEmpty) {
  TempDir dir;
  {
    // Made before the bundle, so that a message logged during its construction is caught too.
    LogCapture log;
    Bundle none(dir.path());
    EXPECT_EQ(none.version(), "");
    EXPECT_TRUE(log.contains("no bundle info"));
  }
  // In turn: JSON cut short, a list where a dictionary is needed, and a version that is a number,
  // which is not turned into text.
  for (const char* text : {"{\"CFBundleVersion\": ", "[\"1.0.0\"]", "{\"CFBundleVersion\": 7}"}) {
    SCOPED_TRACE(text);
    TempDir::writeFile(dir / "Info.json", text);
    Bundle bad(dir.path());
    EXPECT_EQ(bad.version(), "");
    EXPECT_EQ(bad.displayName(), "");
  }
}

TEST(BundleTest, ResourcesFolderIsFoundInOrder) {
  TempDir dir;
  const auto env = dir / "env";
  const auto exe = dir / "prefix" / "bin" / "zuvo";
  const auto besideExe = dir / "prefix" / "resources";
  const auto shared = dir / "prefix" / "share" / "zuvo" / "resources";
  const auto compiled = dir / "src" / "resources";
  // The two folders near the executable are left out for now, so each later step adds one
  // candidate and shows its rank.
  for (auto& p : {env, exe.parent_path(), compiled}) std::filesystem::create_directories(p);

  // Nothing beside the executable: environment first, then the compiled-in folder.
  EXPECT_EQ(Bundle::findResourcesDir(env.string(), exe, compiled), env);
  EXPECT_EQ(Bundle::findResourcesDir("", exe, compiled), compiled);
  // An environment folder that does not exist is passed over, and the search goes on.
  EXPECT_EQ(Bundle::findResourcesDir((dir / "missing").string(), exe, compiled), compiled);
  std::filesystem::create_directories(shared);
  EXPECT_EQ(Bundle::findResourcesDir("", exe, compiled), shared);
  std::filesystem::create_directories(besideExe);
  EXPECT_EQ(Bundle::findResourcesDir("", exe, compiled), besideExe);
  // With all four present the full order shows: environment, beside the executable's folder,
  // shared, compiled-in.
  EXPECT_EQ(Bundle::findResourcesDir(env.string(), exe, compiled), env);
  // When no candidate exists the result is an empty path.
  EXPECT_EQ(Bundle::findResourcesDir("", "", dir / "nowhere"), std::filesystem::path());
}
