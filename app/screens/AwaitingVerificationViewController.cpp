#include "app/screens/AwaitingVerificationViewController.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <random>

#include "app/screens/MainScreens.h"
#include "contacts/Md5HexString.h"
#include "contacts/PhoneContacts.h"
#include "contacts/StringWithUUID.h"
#include "net/ControlRxTx.h"
#include "platform/base/Analytics.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/Settings.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "platform/ui/Button.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Utf16.h"

namespace zuvo {

using namespace platform::ui;
using platform::localized;

namespace {

constexpr std::string_view kTag = "verification";

// When the view last loaded or a call was last requested (monotonic clock), process-wide.
double lastRequestTime = 0;

// Empty until setDefaultServices fills it; the constructor then uses realServices(). A screen
// takes its own copy when constructed, so a later change does not reach screens that already
// exist.
std::optional<AwaitingVerificationViewController::Services>& defaultServices() {
  static std::optional<AwaitingVerificationViewController::Services> services;
  return services;
}

// ASCII comparison of equal-length texts. The casts matter because std::tolower is undefined for
// the negative values a plain char can hold.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// A missing id reads as "", which generateJSONDataForRequest takes as the order to start a new
// transaction.
std::string pendingTransaction() {
  return platform::Preferences::standard().stringForKey(AwaitingVerificationViewController::kTransactionIdKey)
      .value_or("");
}

}  // namespace

AwaitingVerificationViewController::Services AwaitingVerificationViewController::realServices() {
  Services s;
  s.startRequest = [](platform::HttpRequest request, platform::HttpClient::Handler done,
                      platform::HttpClient::Handler failed) {
    return platform::HttpClient::shared().start(std::move(request), std::move(done), std::move(failed));
  };
  s.cancelRequest = [](platform::HttpClient::RequestId id) { platform::HttpClient::shared().cancel(id); };
  s.verifiedConnectionCheck = [] { ControlRxTx::instance().checkTcpConnection(); };
  s.makeChatList = [] { return MainScreens::makeChatList(); };
  s.random = [] {
    // The engine is shared by all screens, so the lock keeps calls from two threads from
    // corrupting its state.
    static std::mutex mutex;
    static std::mt19937 engine{std::random_device{}()};
    std::lock_guard lock(mutex);
    return static_cast<std::uint32_t>(engine());
  };
  return s;
}

void AwaitingVerificationViewController::setDefaultServices(std::optional<Services> services) {
  defaultServices() = std::move(services);
}

// Runs from every constructor, so the check on the first line makes repeated calls do nothing.
void AwaitingVerificationViewController::registerInterfaces() {
  if (InterfaceRegistry::hasInterface("AwaitingVerificationViewController")) return;
  InterfaceRegistry::registerInterface("AwaitingVerificationViewController", [](InterfaceOwner& owner) {
    auto& screen = dynamic_cast<AwaitingVerificationViewController&>(owner);
    auto self = screen.sharedAs<AwaitingVerificationViewController>();
    auto root = View::make(Rect(0, 0, 320, 416));
    root->setBackgroundColor(Color::rgb(0.93, 0.94, 0.96));
    root->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    auto message = Label::create(Rect(20, 12, 280, 80));
    message->setNumberOfLines(0);
    root->addSubview(message);
    auto field = TextField::create(Rect(110, 100, 100, 36));
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->setKeyboardType(KeyboardType::NumberPad);
    field->setTextAlignment(TextAlignment::Center);
    field->setFont(Font::boldSystem(22));
    field->setName("codeField");
    root->addSubview(field);
    auto call = Button::create(ButtonType::RoundedRect, Rect(40, 148, 240, 40));
    call->setName("button");
    call->addTarget(self, &AwaitingVerificationViewController::phoneButtonTapped, kTouchUpInside);
    root->addSubview(call);
    // viewDidLoad uses these three without a null check, so a replacement layout has to set them
    // too.
    screen.messageLabel = message;
    screen.codeField = field;
    screen.button = call;
    screen.setView(root);
    return std::vector<std::shared_ptr<View>>{root};
  });
}

AwaitingVerificationViewController::AwaitingVerificationViewController()
    : ViewController("AwaitingVerificationViewController"),
      services_(defaultServices() ? *defaultServices() : realServices()) {
  registerInterfaces();
}

std::shared_ptr<AwaitingVerificationViewController> AwaitingVerificationViewController::create() {
  auto screen = std::make_shared<AwaitingVerificationViewController>();
  // Cannot move into the constructor: schedulePoll takes a weak pointer to the screen, which needs
  // a shared_ptr that already owns it.
  screen->generateNewVerificationRequest();
  return screen;
}

std::shared_ptr<AwaitingVerificationViewController> AwaitingVerificationViewController::initWithChangedNumber() {
  auto& prefs = platform::Preferences::standard();
  // With the id gone, create() starts a new transaction with a full set of attempts, and answers
  // still under way for the old number no longer match.
  prefs.remove(kTransactionIdKey);
  prefs.synchronize();
  return create();
}

AwaitingVerificationViewController::~AwaitingVerificationViewController() {
  // The observer is registered under the bare this pointer, so it must not outlast the object. The
  // timer and request callbacks hold weak pointers and would merely find the screen gone.
  if (observing_) platform::NotificationCenter::defaultCenter().removeObserver(this);
  if (pollTimer_) pollTimer_->invalidate();
  if (currentRequest_ && services_.cancelRequest) services_.cancelRequest(*currentRequest_);
}

void AwaitingVerificationViewController::viewDidLoad() {
  std::weak_ptr<AwaitingVerificationViewController> weak = sharedAs<AwaitingVerificationViewController>();
  platform::NotificationCenter::defaultCenter().addObserver(
      this, kTextFieldTextDidChangeNotification, codeField.get(), [weak](const platform::Notification& n) {
        if (auto self = weak.lock()) self->textDidChange(n);
      });
  observing_ = true;
  messageLabel->setFont(Font::system(15));
  std::string text = localized(
      "For your protection, we are sending a 3-digit verification code in an SMS to %d. Please enter it here:");
  // The number is text, so it replaces the marker directly instead of being formatted. A
  // translation without the marker is shown unchanged, and an unknown number leaves a gap.
  const std::size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, PhoneContacts::getMyNumber().value_or(""));
  messageLabel->setText(text);
  button->setTitle(localized("Call me with the code"), kStateNormal);
  // generateJSONDataForRequest sets this placeholder for a new transaction only; a transaction
  // kept from an earlier run gets it here.
  code_ = "@";
  codeField->becomeFirstResponder();
  lastRequestTime = platform::currentClock().monotonic();
  firstCallAttempt_ = true;
  // Does not wait for the timer set by create(); the poll cancels that timer first, so two chains
  // of polls never run side by side.
  pollForVerification();
}

void AwaitingVerificationViewController::viewDidAppear(bool) {
  // The view loads before it is in the window, where the field cannot take the keyboard yet.
  if (codeField && !codeField->isFirstResponder()) codeField->becomeFirstResponder();
}

void AwaitingVerificationViewController::viewDidUnload() {
  if (observing_) platform::NotificationCenter::defaultCenter().removeObserver(this);
  // Keeps the destructor from removing the observer a second time.
  observing_ = false;
}

void AwaitingVerificationViewController::viewDidDisappear(bool) {
  // Popped off the stack (the back button) or the stack replaced: nobody waits for this screen.
  auto* nav = navigationController();
  // A screen merely covered by another one is still on the stack and goes on polling; without a
  // navigation controller it counts as gone.
  bool onStack = false;
  if (nav) {
    for (const auto& vc : nav->viewControllers()) onStack = onStack || vc.get() == this;
  }
  if (!onStack) stopPolling();
}

// True while a timer waits or a request is under way. It turns false once a seed has arrived,
// although the user has yet to type the code.
bool AwaitingVerificationViewController::isPolling() const {
  return (pollTimer_ && pollTimer_->isValid()) || currentRequest_.has_value();
}

// Leaves neither timer nor request behind, and may be called when neither exists.
void AwaitingVerificationViewController::stopPolling() {
  if (pollTimer_) pollTimer_->invalidate();
  pollTimer_.reset();
  if (currentRequest_ && services_.cancelRequest) services_.cancelRequest(*currentRequest_);
  currentRequest_.reset();
}

// Reuses a pending transaction, so a restarted client continues with the same id and the attempts
// left. The id and its attempt count are written together, as decrementRetryCount relies on both.
// The way of delivery changes nothing but the "prod" value.
std::string AwaitingVerificationViewController::generateJSONDataForRequest(bool byPhoneCall) {
  auto& prefs = platform::Preferences::standard();
  std::string transaction = pendingTransaction();
  if (transaction.empty()) {
    transaction = stringWithUUID();
    prefs.setString(kTransactionIdKey, transaction);
    prefs.setInteger(kRetryKey, kAttemptsPerTransaction);
    prefs.synchronize();
    // A new transaction: the seed of the old one means nothing now.
    code_ = "@";
  }
  std::string lang = platform::currentLocaleIdentifier();
  // Keeps the part before the first separator: "en_US.UTF-8" becomes "en". A name without a
  // separator stays whole.
  lang = lang.substr(0, lang.find_first_of("_-@."));
  if (lang.empty()) lang = "en";
  try {
    nlohmann::json body = {
        {"country_code", PhoneContacts::getMyCountryCode().value_or("")},
        {"phone_number", PhoneContacts::getMyNumber().value_or("")},
        {"transaction_id", transaction},
        {"prod", byPhoneCall ? "1.2" : "1.1"},
        {"platform", 0},
        {"lang", lang},
    };
    return body.dump();
  } catch (const nlohmann::json::exception&) {
    // Text that is not UTF-8 cannot be written: the poll then goes with an empty body.
    platform::logWarning(kTag, "cannot write the verification request");
    return {};
  }
}

void AwaitingVerificationViewController::generateNewVerificationRequest() {
  // The body is kept and sent again by later polls, so they all ask about the same transaction
  // until a new body is built.
  requestData_ = generateJSONDataForRequest(false);
  schedulePoll(kPollSeconds);
}

void AwaitingVerificationViewController::generatePhoneVerificationRequest() {
  // The transaction stays the same unless none is pending; polls from here on repeat the
  // phone-call body.
  requestData_ = generateJSONDataForRequest(true);
  schedulePoll(kPollSeconds);
}

// One-shot, so polling goes on only if the outcome of a poll schedules the next. Replacing the old
// timer keeps at most one waiting; a request under way is left to pollForVerification, which
// cancels it.
void AwaitingVerificationViewController::schedulePoll(double seconds) {
  if (pollTimer_) pollTimer_->invalidate();
  std::weak_ptr<AwaitingVerificationViewController> weak = sharedAs<AwaitingVerificationViewController>();
  pollTimer_ = platform::RunLoop::main().addTimer(seconds, false, [weak](platform::Timer&) {
    if (auto self = weak.lock()) self->pollForVerification();
  });
}

void AwaitingVerificationViewController::pollForVerification() {
  stopPolling();
  if (!services_.startRequest) return;
  std::string digits;
  for (int i = 0; i < 4; ++i) digits += static_cast<char>('0' + services_.random() % 10);
  platform::HttpRequest request;
  request.method = platform::HttpMethod::Post;
  request.url = "https://" + platform::Settings::current()->verificationHost() + "/PhoneNumberAuthen/" + digits;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = requestData_;
  request.timeoutSeconds = 10.0;
  request.totalTimeoutSeconds = kPollDeadlineSeconds;
  // The body carries the phone number: it goes to the verification host and nowhere else.
  request.followRedirects = false;
  request.retriesOnTimeout = 0;
  const std::string transaction = pendingTransaction();
  std::weak_ptr<AwaitingVerificationViewController> weak = sharedAs<AwaitingVerificationViewController>();
  ++pollsSent_;
  currentRequest_ = services_.startRequest(
      std::move(request),
      [weak, transaction](const platform::HttpResponse& response) {
        if (auto self = weak.lock()) self->verificationPollCompleted(transaction, response);
      },
      [weak, transaction](const platform::HttpResponse& response) {
        if (auto self = weak.lock()) self->verificationPollFailed(transaction, response);
      });
}

void AwaitingVerificationViewController::verificationPollFailed(const std::string& transaction,
                                                                const platform::HttpResponse& response) {
  currentRequest_.reset();
  // What failed, never what was sent (the number) or any answer.
  platform::logWarning(kTag, std::string("verification poll failed: ") + platform::httpErrorName(response.error) +
                                 " (" + response.errorText + ")");
  if (transaction != pendingTransaction()) return;
  schedulePoll(kPollSeconds);
}

void AwaitingVerificationViewController::verificationPollCompleted(const std::string& transaction,
                                                                   const platform::HttpResponse& response) {
  currentRequest_.reset();
  if (transaction != pendingTransaction()) {
    // Sent for a transaction that is gone (the number changed, or the attempts ran out): the answer
    // says nothing about the number now pending.
    platform::logInfo(kTag, "answer for an earlier transaction ignored");
    return;
  }
  if (response.status < 200 || response.status > 299) {
    // An error page is no seed: the service did not answer the question.
    platform::logWarning(kTag, "verification service answered status " + std::to_string(response.status));
    schedulePoll(kPollSeconds);
    return;
  }
  const std::string& answer = response.body;
  // An empty body or "0" means no result yet, so this is the one branch for a good status that
  // polls again.
  if (answer.empty() || equalsIgnoringCase(answer, "0")) {
    schedulePoll(kPollSeconds);
  } else if (equalsIgnoringCase(answer, "1")) {
    proceedToMainView();
  } else if (equalsIgnoringCase(answer, "2")) {
    showAlert(localized("Country Unsupported"),
              localized("The country selected is not supported yet. Please email the country you want to ") +
                  platform::Settings::current()->supportEmail());
  } else {
    // Anything else is the seed, and polling rests here. It resumes with the call button, with a
    // new transaction after the last attempt, or when the view loads again.
    code_ = answer;
  }
}

void AwaitingVerificationViewController::textDidChange(const platform::Notification&) {
  // Counts code points, not bytes, so a character of several bytes counts once. The exact match
  // means shorter or longer text starts no check.
  if (codeField && platform::ui::splitCodePoints(codeField->text()).size() == kCodeLength) completeVerification();
}

void AwaitingVerificationViewController::phoneButtonTapped() {
  const double now = platform::currentClock().monotonic();
  // The first tap after loading passes at once; later ones need more than the spacing since the
  // last accepted tap. A dropped tap leaves lastRequestTime alone, so repeated tapping does not
  // lengthen the wait.
  if (!firstCallAttempt_ && now - lastRequestTime <= kCallRequestSpacingSeconds) return;
  // Drops the seed behind an earlier code; a later poll brings the one to compare with.
  code_ = "@";
  generatePhoneVerificationRequest();
  platform::Analytics::logEvent("Setup - Phone Call Requested");
  lastRequestTime = now;
  firstCallAttempt_ = false;
}

std::string AwaitingVerificationViewController::expectedCode(const std::string& seed, const std::string& constant,
                                                             const std::string& txn) {
  std::string joined = seed + constant + txn;
  // Hyphens go from all three parts, not just the id: "ab-1", "K" and "12-34" are hashed as
  // "ab1K1234".
  std::erase(joined, '-');
  return codeFromDigest(md5HexString(joined));
}

// Takes the first decimal digits of the hex text and skips the letters. For a length of 3,
// "a3f09c7" gives "309", while "ab4c" has a single digit and is padded to "400".
std::string AwaitingVerificationViewController::codeFromDigest(std::string_view hex) {
  std::string out;
  for (char c : hex) {
    if (c >= '0' && c <= '9') out += c;
    if (out.size() == kCodeLength) break;
  }
  while (out.size() < kCodeLength) out += '0';
  return out;
}

bool AwaitingVerificationViewController::checkAgainstVerificationCode() {
  // Without a seed the entry counts as wrong, and completeVerification uses up an attempt for it.
  if (!code_) return false;
  const std::string expected =
      expectedCode(*code_, platform::Settings::current()->verificationConstant(), pendingTransaction());
  return equalsIgnoringCase(codeField->text(), expected);
}

// Returns whether attempts remain. A stored 3 becomes 2 and then 1, both true; the next wrong code
// finds 1, starts a new transaction and returns false. A missing count reads as 0 and takes that
// last path too.
bool AwaitingVerificationViewController::decrementRetryCount() {
  auto& prefs = platform::Preferences::standard();
  const std::int64_t n = prefs.integerForKey(kRetryKey).value_or(0);
  if (n > 1) {
    prefs.setInteger(kRetryKey, n - 1);
    prefs.synchronize();
    return true;
  }
  // Must come before the new request, because generateJSONDataForRequest creates an id and refills
  // the count only when no id is stored.
  prefs.remove(kTransactionIdKey);
  prefs.synchronize();
  generateNewVerificationRequest();
  return false;
}

void AwaitingVerificationViewController::completeVerification() {
  if (checkAgainstVerificationCode()) {
    proceedToMainView();
    return;
  }
  // Runs before the message is built, so the count read below is what is left after this attempt.
  const bool remain = decrementRetryCount();
  std::string message = platform::formatString(localized("The code you entered, %@, was incorrect."),
                                               {codeField->text()});
  if (remain) {
    std::string attempts = localized("%@ You have %i attempts remaining.");
    // The count goes in before the first sentence does, so a "%i" typed by the user is never
    // mistaken for the marker. Entering 123 with 3 attempts stored reports 123 as incorrect and 2
    // attempts remaining.
    const std::size_t at = attempts.find("%i");
    if (at != std::string::npos) {
      attempts.replace(at, 2,
                       std::to_string(platform::Preferences::standard().integerForKey(kRetryKey).value_or(0)));
    }
    message = platform::formatString(attempts, {message});
  } else {
    message = platform::formatString(
        localized("%@ You have exceeded your retry attempts, so a new code will be generated."), {message});
  }
  showAlert(localized("ZuVO"), message);
}

void AwaitingVerificationViewController::showAlert(const std::string& title, const std::string& message) {
  // The alert gets the screen as a weak delegate, so it may still be showing when the screen is
  // gone.
  AlertView::create(title, message, weakAs<AlertViewDelegate>(), localized("OK"))->show();
}

void AwaitingVerificationViewController::alertViewClickedButtonAtIndex(AlertView&, int) {
  // Applies to the unsupported-country alert as well. Emptying the field lets the next entry grow
  // to full length and start a new check.
  if (codeField) codeField->setText("");
}

void AwaitingVerificationViewController::proceedToMainView() {
  // Comes first so that no poll still running can confirm the number again and set up a second
  // chat list.
  stopPolling();
  auto& prefs = platform::Preferences::standard();
  prefs.setBool("phoneNumberVerified", true);
  prefs.synchronize();
  // Goes to the global queue because the connection check may sleep, which would hold up the main
  // thread.
  if (services_.verifiedConnectionCheck) platform::WorkQueue::global().async(services_.verifiedConnectionCheck);
  platform::Analytics::logEvent("Setup - Verified");
  loadChatListViewController();
}

void AwaitingVerificationViewController::loadChatListViewController() {
  auto chatList = services_.makeChatList ? services_.makeChatList() : nullptr;
  auto* nav = navigationController();
  if (!chatList || !nav) return;
  std::weak_ptr<NavigationController> weakNav = nav->sharedAs<NavigationController>();
  // The timer holds the chat list and the stack only; this screen may go meanwhile.
  platform::RunLoop::main().addTimer(kChatListDelaySeconds, false, [weakNav, chatList](platform::Timer&) {
    if (auto navigation = weakNav.lock()) navigation->setViewControllers({chatList}, false);
    platform::Analytics::logEvent("Setup - Complete");
    platform::NotificationCenter::defaultCenter().post(kDidVerifyNumberNotification);
  });
}

}  // namespace zuvo
