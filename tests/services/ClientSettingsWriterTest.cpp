/*
 * Checks that merging settings into a folder's settings.json replaces the keys it is given, keeps
 * the others, and creates the folder and the file when they are missing. Content that is not a
 * JSON object makes the merge fail with an error text, and the file keeps its exact content.
 */
#include "services/ClientSettingsWriter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/TempDir.h"

using namespace zuvo::services;
using zuvo::testing::TempDir;

TEST(ClientSettingsWriterTest, MergesIntoAnExistingObject) {
  TempDir dir;
  TempDir::writeFile(dir / "settings.json", R"({"audio": "device", "discoveryHost": "old:1"})");
  std::string error;
  ASSERT_TRUE(ClientSettingsWriter::merge(dir.path(), {{"discoveryHost", "127.0.0.1:5000"}}, error)) << error;
  const auto json = nlohmann::json::parse(TempDir::readFile(dir / "settings.json"));
  EXPECT_EQ(json["audio"], "device");
  EXPECT_EQ(json["discoveryHost"], "127.0.0.1:5000");
}

TEST(ClientSettingsWriterTest, CreatesTheFolderAndFile) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(ClientSettingsWriter::merge(dir / "new" / "home", {{"discoveryHost", "127.0.0.1:5000"}}, error));
  const auto json = nlohmann::json::parse(TempDir::readFile(dir / "new" / "home" / "settings.json"));
  EXPECT_EQ(json, nlohmann::json({{"discoveryHost", "127.0.0.1:5000"}}));
}

TEST(ClientSettingsWriterTest, LeavesAFileThatIsNotAnObjectAlone) {
  // Three ways not to be an object: a valid array, text that does not parse, and a valid bare
  // string.
  for (const std::string text : {"[1, 2]", "{broken", "\"text\""}) {
    TempDir dir;
    TempDir::writeFile(dir / "settings.json", text);
    std::string error;
    EXPECT_FALSE(ClientSettingsWriter::merge(dir.path(), {{"discoveryHost", "x"}}, error)) << text;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(TempDir::readFile(dir / "settings.json"), text);
  }
}
