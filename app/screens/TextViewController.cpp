#include "app/screens/TextViewController.h"

#include "app/screens/ChatViewController.h"
#include "chat/Chat.h"
#include "chat/ChatNotifications.h"
#include "platform/base/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace zuvo {

using namespace platform::ui;

namespace {

// One line of the plain list: who wrote it and what (the text, or the kind of media).
std::string describeMessage(const ChatMediaMessage& message) {
  std::string from = message.isOutgoing() ? "Me" : message.fromName().value_or("");
  std::string body;
  switch (message.type()) {
    case ChatMessageType::Text: body = message.message().value_or(""); break;
    case ChatMessageType::Image: body = "[photo]"; break;
    case ChatMessageType::Video: body = "[video]"; break;
    default: body = "[voice note]"; break;
  }
  return from.empty() ? body : from + ": " + body;
}

}  // namespace

TextViewController::TextViewController() = default;

TextViewController::~TextViewController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  platform::logDebug("screens", "-[TextViewController dealloc]");
}

void TextViewController::loadView() {
  auto root = View::make(Rect(0, 0, 320, 416));
  root->setBackgroundColor(Color::whiteColor());
  root->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
  messagesTableView = TableView::create(root->bounds());
  messagesTableView->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
  messagesTableView->setName("messagesTableView");
  root->addSubview(messagesTableView);
  setView(root);
}

void TextViewController::viewDidLoad() {
  messagesTableView->setDataSource(sharedAs<TextViewController>());
  messagesTableView->setDelegate(sharedAs<TextViewController>());
  messagesTableView->setAllowsSelection(false);
  observeMessages();
  reload();
}

void TextViewController::viewWillAppear(bool) {
  ++appearCount_;
  reload();
}

void TextViewController::viewWillDisappear(bool) { ++disappearCount_; }

void TextViewController::viewDidUnload() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  messagesTableView.reset();
}

void TextViewController::observeMessages() {
  std::weak_ptr<TextViewController> weak = sharedAs<TextViewController>();
  auto onChange = [weak](const platform::Notification&) {
    // Posted on the control thread or the main thread: the list reloads on the main thread.
    platform::RunLoop::main().perform([weak] {
      if (auto self = weak.lock()) self->reload();
    });
  };
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addObserver(this, chat_notifications::kDidReceiveChat, nullptr, onChange);
  center.addObserver(this, chat_notifications::kDidDeliverChat, nullptr, onChange);
  center.addObserver(this, chat_notifications::kDidFailToConfirmChatDelivery, nullptr, onChange);
}

void TextViewController::reload() {
  if (messagesTableView) messagesTableView->reloadData();
}

int TextViewController::tableViewNumberOfRowsInSection(TableView&, int) {
  auto owner = chatController.lock();
  if (!owner || !owner->chat()) return 0;
  return static_cast<int>(owner->chat()->numMessages());
}

std::shared_ptr<TableViewCell> TextViewController::tableViewCellForRowAtIndexPath(TableView& table,
                                                                                  const IndexPath& indexPath) {
  auto cell = table.dequeueReusableCell(kMessageCellIdentifier);
  if (!cell) cell = TableViewCell::create(TableViewCellStyle::Default, kMessageCellIdentifier);
  std::string text;
  if (auto owner = chatController.lock(); owner && owner->chat()) {
    if (auto message = owner->chat()->messageAtIndex(static_cast<size_t>(indexPath.row))) text = describeMessage(*message);
  }
  cell->textLabel().setText(text);
  return cell;
}

}  // namespace zuvo
