#include "app/screens/TextViewController.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>

#include "JpegMaker.h"
#include "MovieClipMaker.h"
#include "app/screens/ChatImageViewController.h"
#include "app/screens/MessageTableViewCell.h"
#include "chat/ChatNotifications.h"
#include "platform/media/AssetMovieSource.h"
#include "platform/media/ImageCodec.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/GradientButton.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/PngRenderer.h"
#include "platform/ui/ProgrammingError.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextMeasure.h"
#include "services/StorageStandIn.h"
#include "session/SpeexFile.h"
#include "tests/app/screens/TextViewControllerFixture.h"
#include "tests/support/TempDir.h"

using namespace zuvo;
using namespace zuvo::platform::ui;

namespace {

namespace notes_ = chat_notifications;
using zuvo::testing::TextViewControllerTest;

// Judges the bar by what is drawn and not by its frame alone, so a bar that has the right frame
// but is covered or clipped would still fail.
TEST_F(TextViewControllerTest, OnTheTallScreenTheTextBarRestsAtTheBottomAlsoAfterTheAudioBar) {
  app.setScreenHeight(568);
  window->setFrame(app.screenBounds());
  auto text = open();
  // Draws the window with the bar and again with the bar transparent, then counts the pixels of
  // row 566 that differ. On a 568-point screen that is the last row but one, so a bar resting
  // higher leaves the two drawings alike there. More than 200 of the 320 columns must differ. The
  // alpha goes back to 1 so that the later taps meet a visible bar.
  auto barAtBottom = [&] {
    window->layoutIfNeeded();
    const Image drawn = PngRenderer::render(*window);
    text->inputContainerView->setAlpha(0);
    const Image without = PngRenderer::render(*window);
    text->inputContainerView->setAlpha(1);
    int differing = 0;
    for (int x = 0; x < 320; ++x)
      if (drawn.pixelAt(x, 566) != without.pixelAt(x, 566)) ++differing;
    return differing > 200;
  };
  EXPECT_TRUE(barAtBottom()) << "the text bar is not at the window's bottom";
  // Both frames are converted to the same outer coordinates, since frames taken from different
  // parent views could not be compared.
  const Rect table = text->messagesTableView->convertRectTo(text->messagesTableView->bounds(), nullptr);
  const Rect bar = text->inputContainerView->convertRectTo(text->inputContainerView->bounds(), nullptr);
  EXPECT_EQ(table.maxY(), bar.y()) << "the list ends at the bar";
  ASSERT_TRUE(driver.tap(*text->mediaButton));
  ASSERT_TRUE(driver.chooseActionSheet("Record Audio")) << driver.lastRefusal();
  advance(1);
  ASSERT_TRUE(text->audioBarShown());
  text->toggleAudioInputView();  // back to the text bar
  advance(1);
  ASSERT_FALSE(text->audioBarShown());
  EXPECT_TRUE(barAtBottom()) << "back from the audio bar, the text bar is not at the bottom";
}

// The table has to match the chat's message count even when messages and notices come at different
// times, because a notice says that something arrived and not how many rows to add.
TEST_F(TextViewControllerTest, RowsFollowTheChatWhenMessagesArriveTogether) {
  auto text = open();
  ProgrammingErrorCapture errors;
  // Asking for the row count first makes the table start from a known zero.
  EXPECT_EQ(text->messagesTableView->numberOfRowsInSection(0), 0);
  // Three messages reach the chat before the main thread runs, then their three notices arrive.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(chat->addMessage(incoming("m" + std::to_string(i))));
  // One notice is posted for three stored messages, and the screen must catch up with the chat in
  // that single step.
  postReceived();
  settle();
  EXPECT_EQ(text->messagesTableView->numberOfRowsInSection(0), 3);
  // The two notices left over find nothing new. A screen that added a row per notice would now
  // count five rows for three messages.
  postReceived();
  postReceived();
  settle();
  EXPECT_EQ(text->messagesTableView->numberOfRowsInSection(0), 3);
  // The streamed text is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(errors.empty()) << errors.errors().front();
  // A notice of another chat inserts nothing.
  auto other = chatWith({"5550000009"});
  other->addMessage(incoming("elsewhere"));
  platform::ValueDict info;
  // The notice carries the other chat's id, which is what lets the screen tell that it is not
  // meant for it.
  info[std::string(notes_::kChatKey)] = other->Id();
  platform::NotificationCenter::defaultCenter().post(notes_::kDidReceiveChat, nullptr, info);
  settle();
  EXPECT_EQ(text->messagesTableView->numberOfRowsInSection(0), 3);

  // Typing and sending: a row at once, in transit before it is drawn, the bar back at rest.
  ASSERT_TRUE(driver.tap(*text->inputTextView));
  EXPECT_FALSE(text->sendButton->isEnabled());
  ASSERT_TRUE(driver.type(*text->inputTextView, "   "));
  EXPECT_TRUE(text->sendButton->isEnabled()) << "spaces count as text";
  EXPECT_FALSE(text->mediaButton->isEnabled());
  ASSERT_TRUE(driver.tap(*text->sendButton));
  // Counted before any time passes: the row is added during the tap and does not wait for the
  // link.
  EXPECT_EQ(text->messagesTableView->numberOfRowsInSection(0), 4);
  advance(1);
  // The three received messages hold indexes 0 to 2, so the sent one is at 3. Its text must still
  // be the three spaces, untrimmed.
  auto sent = chat->messageAtIndex(3);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->message(), "   ");
  auto* cell =
      dynamic_cast<MessageTableViewCell*>(text->messagesTableView->cellForRowAtIndexPath(IndexPath::forRow(3)));
  ASSERT_NE(cell, nullptr);
  EXPECT_FALSE(cell->tagged(MessageTableViewCell::kInTransitTag)->isHidden());
  EXPECT_EQ(text->inputTextView->text(), "");
  // A message the chat refuses (its id is taken) shows no row and is not sent.
  const auto writes = link->writes().size();
  // Takes the id of the message just sent. The chat refuses a second message with a known id, and
  // insertMessage must then report false before it touches the table or the link; otherwise the
  // table would claim five rows for four messages.
  ChatMediaMessage::Fields dup;
  dup.Id = sent->Id();
  dup.message = "again";
  dup.isOutgoing = true;
  EXPECT_FALSE(text->insertMessage(ChatMediaMessage::initWithId(dup)));
  EXPECT_EQ(text->messagesTableView->numberOfRowsInSection(0), 4);
  // Gives a message sent by mistake the time to reach the link before the writes are counted
  // again.
  settle();
  EXPECT_EQ(link->writes().size(), writes) << "only the first text went out";
  EXPECT_TRUE(errors.empty());
}

// The scheme is compared without regard to case, a host must follow it, and spaces or line breaks
// in the address refuse it. A line break matters because the address becomes part of an HTTP
// request, where text after it would be read as a header of its own.
TEST_F(TextViewControllerTest, OnlyHttpAndHttpsAddressesAreFetchable) {
  struct Case {
    const char* url;
    bool ok;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/o/1", true},
      {"HTTPS://storage.example/o/2", true},
      {"file:///etc/passwd", false},
      {"ftp://host/file", false},
      {"javascript:alert(1)", false},
      {"http://", false},
      {"http:///path", false},
      {"https:// host/x", false},
      {"http://host/a\r\nX-Injected: 1", false},
      {"", false},
      {"//host/relative", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TextViewController::isFetchableUrl(c.url), c.ok) << c.url;
}

// Takes four photos through the same tap: one without an address, one with a file address, one
// whose body is no picture and one that is good. In the first three the spinner stops and the chat
// stays on top; the last opens the viewer.
TEST_F(TextViewControllerTest, AFetchedPhotoThatDoesNotDecodeShowsNothingAndAGoodOneOpensTheViewer) {
  services::StorageStandIn storage;
  std::string error;
  ASSERT_TRUE(storage.start(error)) << error;
  auto put = [&](const std::string& body) {
    const std::string url = storage.newObjectUrl();
    const auto path = url.substr(url.find('/', std::string("http://").size()));
    httplib::Client client("127.0.0.1", storage.port());
    httplib::Headers headers{{"User-Agent", TextViewController::kStorageUserAgent}, {"Connection", "close"}};
    auto r = client.Put(path, headers, body, "application/octet-stream");
    EXPECT_TRUE(r && r->status == 200);
    return url;
  };
  const std::string garbage = put("<html>not a picture</html>");
  const auto jpeg = platform::media::ImageCodec::encodeJpeg(Image::solid(640, 480, Color::rgb(1, 0, 0)), 0.9);
  const std::string good = put(std::string(jpeg->begin(), jpeg->end()));

  auto text = open();
  // Puts a received photo without thumbnail or content into the chat, so that tapping its row has
  // to fetch. The address is optional: null stands for a message that came without one. A new id
  // each time keeps the chat from refusing it as a duplicate.
  auto photo = [&](std::optional<std::string> url) {
    ChatMediaMessage::Fields f;
    f.Id = nextId++;
    f.type = ChatMessageType::Image;
    f.contentUrl = std::move(url);
    f.status = ChatMessageStatus::Received;
    auto m = ChatMediaMessage::initWithId(f);
    chat->addMessage(m);
    postReceived();
    settle();
    return m;
  };
  // The row number is the message's index in the chat. The spinner must run straight after the
  // tap, also for an address that is going to be refused, and the 0.2 seconds let such a refusal
  // finish.
  auto tapRow = [&](const std::shared_ptr<ChatMediaMessage>& m) {
    const int row = static_cast<int>(chat->indexOfMessage(m.get()));
    EXPECT_TRUE(driver.selectRow(*text->messagesTableView, IndexPath::forRow(row)));
    EXPECT_TRUE(text->indicator->isAnimating());
    advance(0.2);
  };
  // Neither case needs pumpUntil, since no request is made: the spinner has stopped once tapRow
  // returns.
  for (std::optional<std::string> hostile :
       {std::optional<std::string>(), std::optional<std::string>("file:///etc/passwd")}) {
    auto m = photo(hostile);
    tapRow(m);
    EXPECT_FALSE(text->indicator->isAnimating());
    EXPECT_EQ(nav->topViewController(), screen.get());
  }
  auto bad = photo(garbage);
  tapRow(bad);
  // This address is fetchable, so the reply comes over a real connection and fails only when its
  // body is decoded. The wait is therefore for the spinner and not for a fixed time.
  ASSERT_TRUE(pumpUntil([&] { return !text->indicator->isAnimating(); }));
  EXPECT_EQ(nav->topViewController(), screen.get()) << "an undecodable body opens nothing";
  EXPECT_FALSE(bad->mediaContent());

  auto fine = photo(good);
  tapRow(fine);
  ASSERT_TRUE(pumpUntil([&] { return nav->topViewController() != screen.get(); }));
  auto* viewer = dynamic_cast<ChatImageViewController*>(nav->topViewController());
  ASSERT_NE(viewer, nullptr);
  // The stored photo is 640 wide, so a width of at most 320 shows that the viewer received a
  // scaled copy.
  EXPECT_LE(viewer->image().width(), 320) << "fitted to the view";
  EXPECT_FALSE(text->indicator->isAnimating());
  // The fetched picture is also kept on the message, unlike the undecodable body above, which left
  // it without content.
  ASSERT_TRUE(fine->mediaContent());
  storage.stop();
}

// A photo stored without its thumbnail (its preview did not come while it was received) gets it when
// its bubble is shown; the fetch is not repeated each time the bubble is drawn again.
TEST_F(TextViewControllerTest, AReceivedPhotoWithoutItsThumbnailFetchesItsPreviewWhenShown) {
  services::StorageStandIn storage;
  std::string error;
  ASSERT_TRUE(storage.start(error)) << error;
  const std::string url = storage.newObjectUrl();
  {
    // At 120 x 80 the preview is larger than a thumbnail, so the width checked below shows that it
    // was scaled and not stored as it came.
    const auto png = platform::media::ImageCodec::encodePng(Image::solid(120, 80, Color::rgb(0, 0, 1)));
    ASSERT_TRUE(png);
    httplib::Client client("127.0.0.1", storage.port());
    httplib::Headers headers{{"User-Agent", TextViewController::kStorageUserAgent}, {"Connection", "close"}};
    auto r = client.Put(url.substr(url.find('/', std::string("http://").size())), headers,
                        std::string(png->begin(), png->end()), "application/octet-stream");
    ASSERT_TRUE(r && r->status == 200);
  }
  // Counts the GETs alone, because the upload above is in the same list of requests as a PUT.
  auto gets = [&] {
    std::size_t n = 0;
    for (const auto& r : storage.requests()) n += r.method == "GET";
    return n;
  };
  auto text = open();
  ChatMediaMessage::Fields f;
  f.Id = nextId++;
  f.type = ChatMessageType::Image;
  // The content has an address apart from the preview's, so the count below is about the preview.
  f.contentUrl = "http://127.0.0.1:9/objects/content";
  f.thumbnailUrl = url;
  f.status = ChatMessageStatus::Received;
  auto photo = ChatMediaMessage::initWithId(f);
  chat->addMessage(photo);
  postReceived();
  settle();
  // No row is tapped here; showing the bubble is enough to start the fetch.
  ASSERT_TRUE(pumpUntil([&] { return photo->thumbnail().has_value(); }));
  EXPECT_EQ(photo->thumbnail()->width(), 64);
  text->messagesTableView->reloadData();
  // A second fetch would run in the background and could arrive late. Fifty rounds with a
  // millisecond's sleep in each leave it at least 50 ms to show up before the requests are
  // counted.
  for (int i = 0; i < 50; ++i) {
    settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(gets(), 1u);
  storage.stop();
}

// A menu closed without a choice must not be taken for its first entry. The screen has to end with
// no picker and no spinner, and the menu has to work again afterwards.
TEST_F(TextViewControllerTest, DismissingTheMediaMenuOpensNothingAndChooseExistingOpensTheAlbum) {
  ImagePickerController::setCameraAvailable(false);
  auto text = open();
  ASSERT_FALSE(text->cameraAvailable());
  ASSERT_TRUE(driver.tap(*text->mediaButton));
  ASSERT_TRUE(driver.dismissActionSheet());
  advance(1);
  EXPECT_EQ(screen->presentedViewController(), nullptr) << "no entry is not the camera";
  EXPECT_EQ(nav->presentedViewController(), nullptr);
  EXPECT_FALSE(text->indicator->isAnimating());

  ASSERT_TRUE(driver.tap(*text->mediaButton));
  ASSERT_TRUE(driver.chooseActionSheet("Choose Existing"));
  advance(1);
  // Either the screen or its navigation controller may be the one presenting, so both are asked.
  // The cast gives null when nothing is presented as well as when it is something other than a
  // picker, and the assertion below covers both.
  ViewController* presented =
      screen->presentedViewController() ? screen->presentedViewController() : nav->presentedViewController();
  auto* picker = dynamic_cast<ImagePickerController*>(presented);
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->sourceType(), ImagePickerSourceType::SavedPhotosAlbum);
  ASSERT_TRUE(driver.cancelPicker());
  advance(1);
  EXPECT_FALSE(text->indicator->isAnimating());
}

// Colour channels near an 0xRRGGBB colour (JPEG and video coding move them a little).
bool nearColour(std::uint32_t pixel, std::uint32_t rgb) {
  // Compares blue, green and red in turn and ignores the bits above them. A channel may be off by
  // 40: 0xD70000 passes for red, since 255 - 215 = 40, and 0xD60000 does not. The casts to int
  // come before the subtraction because an unsigned difference below zero would wrap to a huge
  // number.
  for (int shift : {0, 8, 16}) {
    if (std::abs(int((pixel >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > 40) return false;
  }
  return true;
}

// Picked photos and movies go out upright, a phone's portrait photo (stored landscape with an EXIF
// orientation) and portrait video (a display matrix) alike, thumbnails included. What cannot be sent
// (another format, a cut-short movie, a movie the other side could not fetch) is refused with an
// alert that names the file; nothing is sent and the picker stays for another choice.
TEST_F(TextViewControllerTest, PickedMediaGoOutUprightAndWhatCannotBeSentIsRefusedWithAnAlert) {
  platform::media::installPlatformMedia();
  // The movie opener and the file decoder are static hooks that outlast this test. Clearing them
  // in a destructor also covers the early return of a failed ASSERT.
  struct RemoveMedia {
    ~RemoveMedia() {
      MoviePlayerController::setMovieOpener({});
      Image::setFileDecoder({});
    }
  } removeMedia;
  zuvo::testing::TempDir dir;
  constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;
  // Upright 48 x 96: red, green / blue, white; stored a quarter turn counterclockwise.
  zuvo::testing::JpegPicture photo;
  // The stored quarters are green, white over red, blue. Orientation 6 asks for a quarter turn
  // clockwise on display, which moves the lower left to the upper left: red, green over blue,
  // white. Each quarter has its own colour, so a missing, doubled or reversed turn puts a wrong
  // colour at the points sampled below.
  photo.width = 96;
  photo.height = 48;
  photo.colour = zuvo::testing::quarters(96, 48, kGreen, kWhite, kRed, kBlue);
  photo.orientation = 6;
  const auto jpeg = zuvo::testing::makeJpeg(photo);
  zuvo::testing::TempDir::writeFile(dir / "portrait.jpg", std::string(jpeg.begin(), jpeg.end()));
  zuvo::testing::MovieClip clip;
  clip.path = dir / "portrait.mov";
  clip.markTopLeft = true;  // shows at the top right once turned
  clip.rotation = 90;
  ASSERT_TRUE(zuvo::testing::makeMovieClip(clip));
  zuvo::testing::MovieClip phone;
  phone.path = dir / "whole.mp4";
  phone.container = "mp4";
  // With the index ahead of the media data, a file cut short still describes a whole movie. This
  // makes the cut copy below a harder case than a file that has lost its index.
  phone.indexFirst = true;
  ASSERT_TRUE(zuvo::testing::makeMovieClip(phone));
  const std::string whole = zuvo::testing::TempDir::readFile(phone.path);
  ASSERT_NE(whole.find("mdat"), std::string::npos);
  // Keeps the four letters "mdat" and eight bytes after them, so nearly all of the sound and
  // picture data that the index refers to is gone.
  zuvo::testing::TempDir::writeFile(dir / "cut.mp4", whole.substr(0, whole.find("mdat") + 12));
  // The length is given because the text starts with a zero byte and would otherwise be taken as
  // empty. The literal is split after \x18 because the f that follows is a hex digit and would be
  // read as part of the escape.
  zuvo::testing::TempDir::writeFile(dir / "holiday.heic", std::string("\0\0\0\x18"
                                                                      "ftypheic\0\0\0\0mif1heic",
                                                                      24));
  zuvo::testing::TempDir::writeFile(dir / "anim.gif", "GIF89a\x01\0\x01\0\0\0\0;");
  zuvo::testing::TempDir::writeFile(dir / "long.mov", whole);
  // Extends a playable movie to one byte over the limit, so the size is what gets it refused and
  // the alert names the limit instead of the format.
  std::filesystem::resize_file(dir / "long.mov", ChatManager::kMaxMediaBytes + 1);

  auto text = open();
  // Returns null when the modal shown is not a picker, which leaves the assertion to the caller.
  auto openPicker = [&]() -> ImagePickerController* {
    EXPECT_TRUE(driver.tap(*text->mediaButton));
    EXPECT_TRUE(driver.chooseActionSheet("Choose Existing"));
    advance(1);
    return dynamic_cast<ImagePickerController*>(driver.presentedModal());
  };
  auto* picker = openPicker();
  ASSERT_NE(picker, nullptr);
  struct Refused {
    const char* file;
    bool movie;
    const char* says;
  };
  const Refused refused[] = {
      {"holiday.heic", false, "\"holiday.heic\" cannot be sent: it is not a photo or movie that can be read."},
      {"anim.gif", false, "\"anim.gif\" cannot be sent: it is not a photo or movie that can be read."},
      {"cut.mp4", true, "\"cut.mp4\" cannot be sent: it is not a photo or movie that can be read."},
      {"long.mov", true, "\"long.mov\" cannot be sent: a movie may have at most 20 MB."},
  };
  // The files are tried one after another in the same picker. Each alert has to be answered before
  // the next pick, and the pointer comparison shows that the picker was kept and not closed and
  // opened anew.
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.file);
    EXPECT_FALSE(r.movie ? driver.pickMovie(dir / r.file) : driver.pickImage(dir / r.file));
    settle();
    AlertView* alert = driver.frontAlert();
    ASSERT_NE(alert, nullptr) << "the user is told";
    EXPECT_EQ(alert->message(), r.says);
    ASSERT_TRUE(driver.answerAlert("OK"));
    settle();
    EXPECT_EQ(driver.presentedModal(), picker) << "the picker stays";
    EXPECT_EQ(chat->numMessages(), 0u) << "nothing is sent";
  }

  // Uses the picker left over from the refusals, which shows that a refusal does not block the
  // next choice.
  ASSERT_TRUE(driver.pickImage(dir / "portrait.jpg")) << driver.lastRefusal();
  advance(1);
  EXPECT_EQ(driver.presentedModal(), nullptr);
  ASSERT_EQ(chat->numMessages(), 1u);
  auto sent = chat->messageAtIndex(0);
  ASSERT_EQ(sent->type(), ChatMessageType::Image);
  const auto content = sent->mediaContent();
  ASSERT_TRUE(content && std::holds_alternative<Image>(*content));
  // Refers into the local content above, which has to stay in scope while the picture is read.
  const Image& upright = std::get<Image>(*content);
  EXPECT_GT(upright.height(), upright.width()) << "a portrait photo stays portrait";
  // Samples lie in the middle of a quarter, a fourth of the way in, away from the borders where
  // JPEG coding mixes neighbouring colours.
  EXPECT_TRUE(nearColour(upright.pixelAt(upright.width() / 4, upright.height() / 4), kRed));
  EXPECT_TRUE(nearColour(upright.pixelAt(upright.width() * 3 / 4, upright.height() * 3 / 4), kWhite));
  const auto thumbnail = sent->thumbnail();
  ASSERT_TRUE(thumbnail);
  // The thumbnail is checked apart from the content because it is a picture of its own and could
  // keep the stored orientation even when the content is turned. Unturned, this point would be
  // green.
  EXPECT_TRUE(nearColour(thumbnail->pixelAt(16, 20), kRed)) << std::hex << thumbnail->pixelAt(16, 20);
  EXPECT_TRUE(nearColour(thumbnail->pixelAt(48, 20), kGreen)) << std::hex << thumbnail->pixelAt(48, 20);
  EXPECT_TRUE(nearColour(thumbnail->pixelAt(16, 44), kBlue)) << std::hex << thumbnail->pixelAt(16, 44);

  ASSERT_NE(openPicker(), nullptr);
  ASSERT_TRUE(driver.pickMovie(clip.path)) << driver.lastRefusal();
  advance(1);
  ASSERT_EQ(chat->numMessages(), 2u);
  auto video = chat->messageAtIndex(1);
  ASSERT_EQ(video->type(), ChatMessageType::Video);
  const auto still = video->thumbnail();
  ASSERT_TRUE(still);
  // The white mark is at the top left of the stored frames. A quarter turn clockwise takes it to
  // the top right, and the top left then shows the clip's red.
  EXPECT_TRUE(nearColour(still->pixelAt(48, 24), kWhite))
      << "the top right, turned: " << std::hex << still->pixelAt(48, 24);
  EXPECT_TRUE(nearColour(still->pixelAt(16, 24), kRed)) << std::hex << still->pixelAt(16, 24);
}

// The table height has to come from the keyboard's final frame and not from adding and subtracting
// keyboard heights, because the same notice can arrive twice or with another height.
TEST_F(TextViewControllerTest, TheKeyboardsTopEdgeSetsTheTableHeightEveryTime) {
  auto text = open();
  const double tableBefore = text->messagesTableView->frame().size.height;
  const double resting = text->startInputBarViewFrame().size.height;
  // Posts what the system sends: the keyboard's end frame, placed at the bottom of the window, and
  // the animation's duration. The second of waiting outlasts the 0.25-second animation.
  auto post = [&](const char* name, double keyboardHeight) {
    platform::ValueDict info;
    const double windowHeight = window->bounds().size.height;
    info[kKeyboardFrameEndKey] = rectValue(Rect(0, windowHeight - keyboardHeight, 320, keyboardHeight));
    info[kKeyboardAnimationDurationKey] = 0.25;
    platform::NotificationCenter::defaultCenter().post(name, window.get(), info);
    advance(1);
  };
  post(kKeyboardWillShowNotification, 216);
  const double shown = text->messagesTableView->frame().size.height;
  // The table starts at the top of the view, so its height equals the bar's top edge when the two
  // meet.
  EXPECT_EQ(shown, text->inputContainerView->frame().origin.y);
  post(kKeyboardWillShowNotification, 216);  // the same keyboard told twice
  EXPECT_EQ(text->messagesTableView->frame().size.height, shown);
  post(kKeyboardWillShowNotification, 252);  // a taller keyboard
  // The keyboard is 252 - 216 = 36 points taller, and the table loses just that. Subtracting the
  // whole keyboard again would take 252.
  EXPECT_EQ(text->messagesTableView->frame().size.height, shown - 36);
  // The hide notice still carries a keyboard frame 252 high, yet the table and the bar must return
  // to where they began.
  post(kKeyboardWillHideNotification, 252);
  EXPECT_EQ(text->messagesTableView->frame().size.height, tableBefore);
  EXPECT_EQ(text->inputContainerView->frame().size.height, resting);
}

// Follows three recordings. The first is replaced before its file closes, the second loses its
// file and the third is sent. The send button depends on the closing notice for the current
// recording's path and not on the stop tap.
TEST_F(TextViewControllerTest, AVoiceNoteIsSentOnlyOnceItsFileIsClosedAndNeverEmpty) {
  auto text = open();
  ASSERT_TRUE(driver.tap(*text->mediaButton));
  ASSERT_TRUE(driver.chooseActionSheet("Record Audio"));
  advance(1);
  ASSERT_TRUE(text->audioBarShown());
  // Stands for the recorder reporting that it has finished writing a file. Until then the file may
  // lack its last packets.
  auto closeRecording = [&](const std::filesystem::path& path) {
    platform::ValueDict info;
    info[kRecordingPathKey] = path.string();
    platform::NotificationCenter::defaultCenter().post(kDidCloseRecordingFileNotification, nullptr, info);
    settle();
  };
  world->inSession = true;
  ASSERT_TRUE(driver.tap(*text->recordAudioButton));
  EXPECT_EQ(text->audioState(), ChatAudioState::RecordingFile);
  EXPECT_FALSE(world->read(&zuvo::testing::FakeWorld::inSession)) << "recording ends a push-to-talk session";
  ASSERT_TRUE(text->tmpAudioPath());
  // Copied, because the screen's path changes with the next recording.
  const auto first = *text->tmpAudioPath();
  advance(2.5);
  ASSERT_TRUE(driver.tap(*text->recordAudioButton));  // stop
  EXPECT_EQ(text->audioState(), ChatAudioState::Stopped);
  EXPECT_FALSE(text->sendAudioButton->isEnabled()) << "the recorder has not closed the file yet";
  // Record again at once: a file of its own; the first one's closing changes nothing now.
  ASSERT_TRUE(driver.tap(*text->recordAudioButton));
  const auto second = *text->tmpAudioPath();
  EXPECT_NE(first, second);
  // The notice names a path that is no longer the current one. Were the path not compared, the
  // send button would be enabled below for a file still being written.
  closeRecording(first);
  advance(1.2);
  ASSERT_TRUE(driver.tap(*text->recordAudioButton));
  EXPECT_FALSE(text->sendAudioButton->isEnabled());

  // The second recording's file is gone when it closes: nothing can be read, nothing is sent.
  std::filesystem::remove(second);
  closeRecording(second);
  // The notice alone enables the button; that the file is missing comes out when the tap tries to
  // read it. The tap then adds no row and disables the button.
  EXPECT_TRUE(text->sendAudioButton->isEnabled());
  const auto rows = text->messagesTableView->numberOfRowsInSection(0);
  ASSERT_TRUE(driver.tap(*text->sendAudioButton));
  EXPECT_EQ(text->messagesTableView->numberOfRowsInSection(0), rows);
  EXPECT_FALSE(text->sendAudioButton->isEnabled());

  // A third with frames in it goes out with its length, and its file goes.
  ASSERT_TRUE(driver.tap(*text->recordAudioButton));
  const auto third = *text->tmpAudioPath();
  advance(3.4);
  ASSERT_TRUE(driver.tap(*text->recordAudioButton));
  settle();
  // When the recorder has written nothing, 50 packets of 29 bytes are added so that there is
  // something to send.
  if (std::filesystem::file_size(third) == 0) {
    std::ofstream(third, std::ios::binary | std::ios::app) << std::string(29 * 50, '\x05');
  }
  closeRecording(third);
  // Read before the send, which deletes the file.
  const std::string recorded = zuvo::testing::TempDir::readFile(third);
  ASSERT_TRUE(driver.tap(*text->sendAudioButton));
  ASSERT_EQ(text->messagesTableView->numberOfRowsInSection(0), rows + 1);
  auto note = chat->messageAtIndex(static_cast<size_t>(rows));
  EXPECT_EQ(note->type(), ChatMessageType::VoiceNote);
  // 3.4 seconds of recording are sent as 3: the length is in whole seconds.
  EXPECT_EQ(note->contentLength(), 3);
  const auto content = note->mediaContent();
  ASSERT_TRUE(content);
  const auto& bytes = std::get<platform::Bytes>(*content);
  // Nothing recorded may be lost. The size must also be a multiple of 29, since a partial packet
  // at the end could not be played.
  EXPECT_GE(bytes.size(), recorded.size());
  EXPECT_GT(bytes.size(), 0u);
  EXPECT_EQ(bytes.size() % 29, 0u) << "whole voice packets";
  EXPECT_FALSE(std::filesystem::exists(third));
  EXPECT_FALSE(text->tmpAudioPath());
  EXPECT_FALSE(text->sendAudioButton->isEnabled());
  // 181 seconds are 3 x 60 + 1, and both parts are padded to two digits.
  EXPECT_EQ(TextViewController::timeFormatted(181), "03:01");
}

}  // namespace

namespace {

// The bar grows upwards while its bottom edge stays on the keyboard. Once it reaches the top of
// the view the text field scrolls instead, and deleting text goes back the same way.
TEST_F(TextViewControllerTest, TheTextBarGrowsLineByLineUpToTheTopAndShrinksBackToItsRestingHeight) {
  auto text = open();
  ASSERT_TRUE(driver.tap(*text->inputTextView));
  advance(1);
  const double resting = text->startInputBarViewFrame().size.height;
  const Rect atRest = text->inputContainerView->frame();
  // The resting frame is the one without a keyboard, so a higher bottom edge shows that the
  // keyboard is up. Later checks use this raised frame.
  ASSERT_LT(atRest.origin.y + atRest.size.height, text->startInputBarViewFrame().origin.y + resting)
      << "the keyboard holds the bar up";
  const double bottom = atRest.origin.y + atRest.size.height;
  const double line = TextMeasure::lineHeight(text->inputTextView->font());
  auto bar = [&] { return text->inputContainerView->frame(); };
  // Each change is let finish its 0.3-second resize.
  auto type = [&](std::string_view s) {
    // Types byte by byte, so it is meant for ASCII text. A failed ASSERT in here leaves the lambda
    // and not the test.
    for (char ch : s) {
      ASSERT_TRUE(driver.type(*text->inputTextView, std::string(1, ch)));
      advance(0.35);
    }
  };
  auto erase = [&](int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(driver.deleteBackward(*text->inputTextView));
      advance(0.35);
    }
  };

  type("a");
  EXPECT_EQ(bar().size.height, resting);
  // A newline adds one line at once, and the first character on it changes nothing.
  std::vector<double> heights{bar().size.height};
  // Adds lines until the bar's top edge reaches 0. The limit of 30 ends the loop if the bar should
  // stop growing before that.
  while (bar().origin.y > 0 && heights.size() < 30) {
    type("\n");
    const double grown = bar().size.height;
    type("b");
    EXPECT_EQ(bar().size.height, grown) << "typing on the new line";
    heights.push_back(grown);
    EXPECT_EQ(bar().origin.y + bar().size.height, bottom) << "the bottom edge stays";
    // The last step is left out because the top may cut it short, leaving less than a full line to
    // grow by.
    if (bar().origin.y > 0) {
      // The new height is already in the list, so the one before it is the last but one.
      EXPECT_NEAR(grown - heights[heights.size() - 2], line, 1.0) << "one line at a time";
      EXPECT_FALSE(text->inputTextView->isScrollEnabled());
    }
  }
  ASSERT_EQ(bar().origin.y, 0) << "the bar reached the top";
  EXPECT_EQ(bar().size.height, bottom);
  EXPECT_TRUE(text->inputTextView->isScrollEnabled());
  EXPECT_GT(text->maxVisibleInputTextHeight(), 0);
  // The list began with the height of the first line and got one entry per newline, so its size is
  // the number of lines.
  const int linesAtTop = static_cast<int>(heights.size());
  // Beyond the top the text scrolls in the field and the bar stays.
  type("\nc\nd\n");
  EXPECT_EQ(bar(), Rect(atRest.origin.x, 0, atRest.size.width, bottom));
  // Deleting: the bar stays while the text is at least as tall as when the bar reached the top ...
  erase(5);
  // The five characters typed beyond the top are gone again, which leaves the text that first
  // filled the bar.
  EXPECT_EQ(bar().origin.y, 0);
  // ... and shrinks a line at a time below that, back to its resting height above the keyboard.
  int shrinks = 0;
  double previous = bar().size.height;
  // Stops at the single "a" typed first. The text is a newline and a "b" by turns, so about every
  // second deletion removes a line; shrinks are therefore counted and not expected at each step.
  while (text->inputTextView->text().size() > 1) {
    erase(1);
    EXPECT_EQ(bar().origin.y + bar().size.height, bottom);
    EXPECT_GE(bar().size.height, resting);
    if (bar().size.height < previous) ++shrinks;
    previous = bar().size.height;
  }
  // There is one newline fewer than there are lines, and the topmost step may not show as a
  // shrink. Hence the allowance of two.
  EXPECT_GE(shrinks, linesAtTop - 2);
  EXPECT_EQ(bar(), atRest) << "one line again: resting height, still above the keyboard";
  EXPECT_FALSE(text->inputTextView->isScrollEnabled());

  // A long text sent: the bar goes back to its resting height with its bottom edge in place.
  type("x\ny\nz");
  ASSERT_GT(bar().size.height, resting);
  ASSERT_TRUE(driver.tap(*text->sendButton));
  advance(0.35);
  EXPECT_EQ(bar(), atRest);
  // The "a" was still in the field when "x\ny\nz" was typed after it.
  EXPECT_EQ(chat->messageAtIndex(0)->message(), "ax\ny\nz");
}

// The swap is a chain of animations, and the table has to move last. The checks fall just after
// each 0.3-second step so that a wrong order shows.
TEST_F(TextViewControllerTest, SwappingTheBarsMovesTheContainerAndTheTableAfterEachTransition) {
  auto text = open();
  chat->addMessage(incoming("so the table has a row"));
  postReceived();
  settle();
  const double viewHeight = text->view().bounds().size.height;
  const Rect resting = text->startInputBarViewFrame();
  const double tableWidth = text->messagesTableView->frame().size.width;
  const double audioBarHeight = text->audioBarView->frame().size.height;
  // Searches the animation records from the newest back, skipping the plain animations that follow
  // a transition.
  auto lastTransition = [] {
    const auto history = Animator::history();
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
      if (it->kind == AnimationRecord::Kind::Transition) return it->name;
    }
    return std::string();
  };

  // With the keyboard up the menu takes it away first and swaps 0.4 s later.
  ASSERT_TRUE(driver.tap(*text->inputTextView));
  advance(1);
  ASSERT_TRUE(driver.tap(*text->mediaButton));
  ASSERT_TRUE(driver.chooseActionSheet("Record Audio"));
  EXPECT_FALSE(text->inputTextView->isFirstResponder());
  // 0.39 seconds is just short of the 0.4-second delay and 0.02 more is just past it, so both an
  // early and a late swap would be caught.
  advance(0.39);
  EXPECT_FALSE(text->audioBarShown());
  advance(0.02);
  EXPECT_TRUE(text->audioBarShown());
  EXPECT_EQ(lastTransition(), "flipFromBottom");
  // The container already has its final frame while the transition runs. The table follows when
  // the 0.3 seconds are over.
  EXPECT_EQ(text->inputContainerView->frame(), Rect(0, viewHeight - audioBarHeight, 320, audioBarHeight));
  advance(0.35);
  EXPECT_EQ(text->messagesTableView->frame(), Rect(0, 0, tableWidth, viewHeight - audioBarHeight));
  EXPECT_EQ(text->messagesTableView->frame().size.height, text->inputContainerView->frame().origin.y);

  // A recording made, then back to the text bar: the recording is forgotten.
  ASSERT_TRUE(driver.tap(*text->recordAudioButton));
  advance(1.5);
  ASSERT_TRUE(driver.tap(*text->recordAudioButton));
  ASSERT_FALSE(driver.canTap(*text->mediaButton)) << "the text bar is out";
  // The audio bar has a media button of its own, because the text bar's button cannot be tapped
  // while that bar is out.
  ASSERT_TRUE(driver.tap(*text->audioMediaButton)) << driver.lastRefusal();
  ASSERT_TRUE(driver.chooseActionSheet("Send Text"));
  EXPECT_EQ(text->audioState(), ChatAudioState::Stopped);
  EXPECT_FALSE(text->tmpAudioPath());
  EXPECT_TRUE(text->recTimeField->isHidden());
  EXPECT_EQ(lastTransition(), "flipFromTop");
  // Transition, then the container back to rest, then the table: 0.3 s each, one after the other.
  advance(0.35);
  EXPECT_EQ(text->inputContainerView->frame(), resting);
  EXPECT_EQ(text->messagesTableView->frame().size.height, viewHeight - audioBarHeight) << "the table waits its turn";
  // The first 0.35 seconds passed the transition's end at 0.3. These bring the time to 0.7, past
  // the container's end at 0.6, when the table is given its new frame.
  advance(0.35);
  EXPECT_EQ(text->messagesTableView->frame(), Rect(0, 0, tableWidth, viewHeight - resting.size.height));
  EXPECT_EQ(text->messagesTableView->frame().size.height, resting.origin.y);

  // The audio bar shown again offers nothing to play or send.
  ASSERT_TRUE(driver.tap(*text->mediaButton));
  ASSERT_TRUE(driver.chooseActionSheet("Record Audio"));
  advance(1);
  ASSERT_TRUE(text->audioBarShown());
  // The earlier recording was dropped by the swap, so its buttons must not come back with the bar.
  EXPECT_FALSE(text->playAudioButton->isEnabled());
  EXPECT_FALSE(text->sendAudioButton->isEnabled());
}

}  // namespace

namespace {

// An edit that would pass 500 UTF-16 code units is refused whole and not cut to fit: 20 characters
// pasted after 490 leave 490. Cutting could also split a surrogate pair.
TEST_F(TextViewControllerTest, TheTextIsHeldTo500CodeUnitsAlsoWhileTheBarResizes) {
  auto text = open();
  auto& field = *text->inputTextView;
  ASSERT_TRUE(driver.tap(field));
  advance(1);
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 code units
  struct Case {
    const char* name;
    std::string before;
    std::function<void()> change;
    std::string after;
  };
  const std::string a499(499, 'a');
  const std::string a500(500, 'a');
  // The changes run later, in the loop, on the one shared field. The driver's results are ignored
  // because some of these edits are meant to be refused. The emoji counts as two units, so it fits
  // after 498 characters but not after 499.
  const Case cases[] = {
      {"typing the 500th", a499, [&] { driver.type(field, "b"); }, a499 + "b"},
      {"typing the 501st", a500, [&] { driver.type(field, "b"); }, a500},
      {"deleting at 500", a500, [&] { driver.deleteBackward(field); }, a499},
      {"a pair past 500", a499, [&] { driver.type(field, emoji); }, a499},
      {"a pair up to 500", std::string(498, 'a'), [&] { driver.type(field, emoji); }, std::string(498, 'a') + emoji},
      {"a paste past 500", std::string(490, 'a'), [&] { driver.paste(field, std::string(20, 'p')); },
       std::string(490, 'a')},
      {"a paste up to 500", std::string(490, 'a'), [&] { driver.paste(field, std::string(10, 'p')); },
       std::string(490, 'a') + std::string(10, 'p')},
      // A newline starts a resize; a paste at once is held to the cap all the same.
      {"a paste while the bar resizes", "x",
       [&] {
         // No time passes between the newline and the paste, so the paste arrives while the bar is
         // still resizing.
         driver.type(field, "\n");
         driver.paste(field, std::string(600, 'p'));
       },
       "x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the starting text in directly and lets its resize finish, so that a case does not
    // depend on the one before it.
    field.setText(c.before);
    advance(0.35);
    c.change();
    // Checked at once, so a text that is too long for a moment and trimmed later would fail.
    EXPECT_EQ(field.text(), c.after);
    advance(0.35);
  }
}

}  // namespace
