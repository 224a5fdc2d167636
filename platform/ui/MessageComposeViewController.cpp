/*
 * Builds the message screen, keeps the draft in step with it and reports one result to the
 * delegate. create() makes a ComposeScreen the root of the navigation stack; when its view loads,
 * the screen copies the recipients and body into its controls and hands the text view back, and
 * from then on the body is read from there. finished_ and sending_ gate the user's input, and each
 * outcome goes through finish().
 */
#include "platform/ui/MessageComposeViewController.h"

#include "platform/ui/Label.h"
#include "platform/ui/SmsOutbox.h"
#include "platform/ui/TextView.h"

namespace zuvo::platform::ui {

namespace {
bool gCanSendText = true;
std::shared_ptr<SmsOutbox>& outboxSlot() {
  static std::shared_ptr<SmsOutbox> o = std::make_shared<RecordingSmsOutbox>();
  return o;
}
}  // namespace

std::shared_ptr<SmsOutbox> SmsOutbox::current() { return outboxSlot(); }
void SmsOutbox::setCurrent(std::shared_ptr<SmsOutbox> outbox) {
  // Null installs a fresh recording outbox, so current() never returns null.
  outboxSlot() = outbox ? std::move(outbox) : std::make_shared<RecordingSmsOutbox>();
}

// The composer's one screen.
class ComposeScreen : public ViewController {
public:
  // Weak because the composer holds this screen on its stack; a strong pointer back would keep
  // both alive.
  std::weak_ptr<MessageComposeViewController> composer;

  void loadView() override {
    auto root = View::make(Rect(0, 0, 320, 416));
    root->setBackgroundColor(Color::whiteColor());
    auto to = Label::create(Rect(10, 8, 300, 22));
    to->setFont(Font::system(15));
    to->setTextColor(Color::gray());
    to->setName("recipients");
    root->addSubview(to);
    auto body = TextView::create(Rect(10, 40, 300, 160));
    body->setName("body");
    body->layer().setBorderWidth(1);
    body->layer().setBorderColor(Color::lightGray());
    body->layer().setCornerRadius(8);
    root->addSubview(body);
    setView(root);
    if (auto c = composer.lock()) {
      std::string list;
      for (auto& r : c->recipients()) list += (list.empty() ? "" : ", ") + r;
      to->setText("To: " + list);
      body->setText(c->body_);
      // From here body() and setBody() reach the text view, so the user's edits are what gets
      // sent.
      c->bodyView_ = body;
    }
  }
  void viewDidLoad() override {
    setTitle("New Message");
    std::weak_ptr<MessageComposeViewController> weak = composer;
    navigationItem().setLeftBarButtonItem(BarButtonItem::system(SystemItem::Cancel, [weak](BarButtonItem&) {
      if (auto c = weak.lock()) c->userCancel();
    }));
    navigationItem().setRightBarButtonItem(BarButtonItem::titled("Send", BarButtonStyle::Done, [weak](BarButtonItem&) {
      if (auto c = weak.lock()) c->userSend();
    }));
  }
};

std::shared_ptr<MessageComposeViewController> MessageComposeViewController::create() {
  auto c = std::make_shared<MessageComposeViewController>();
  auto screen = std::make_shared<ComposeScreen>();
  screen->composer = c;
  c->setViewControllers({screen}, false);
  return c;
}

bool MessageComposeViewController::canSendText() { return gCanSendText; }
void MessageComposeViewController::setCanSendText(bool can) { gCanSendText = can; }

void MessageComposeViewController::setRecipients(std::vector<std::string> recipients) {
  recipients_ = std::move(recipients);
}

std::string MessageComposeViewController::body() const {
  if (auto v = bodyView_.lock()) return v->text();
  return body_;
}

void MessageComposeViewController::setBody(std::string body) {
  body_ = body;
  if (auto v = bodyView_.lock()) v->setText(std::move(body));
}

void MessageComposeViewController::finish(MessageComposeResult result) {
  // Set before the delegate runs, so a Send or Cancel made from inside the callback is refused.
  finished_ = true;
  // The delegate may drop the last outside reference to the composer during the call.
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) d->messageComposeViewControllerDidFinishWithResult(*this, result);
}

// True means the text was handed to the outbox, not that it was sent; false means nothing was
// started.
bool MessageComposeViewController::userSend() {
  if (finished_ || sending_ || recipients_.empty()) return false;
  // Sent only once the outbox has taken the text; until its answer the composer stays, and a second
  // Send or a Cancel does nothing.
  sending_ = true;
  // Waiting for the answer does not keep the composer alive; if it has gone by then, the answer is
  // dropped.
  std::weak_ptr<MessageComposeViewController> weak = sharedAs<MessageComposeViewController>();
  SmsOutbox::current()->sendText(recipients_, body(), [weak](bool taken) {
    auto self = weak.lock();
    if (!self || self->finished_) return;
    self->sending_ = false;
    self->finish(taken ? MessageComposeResult::Sent : MessageComposeResult::Failed);
  });
  return true;
}

bool MessageComposeViewController::userCancel() {
  if (finished_ || sending_) return false;
  finish(MessageComposeResult::Cancelled);
  return true;
}

}  // namespace zuvo::platform::ui
