#pragma once
// The chat mode of a conversation screen. For now a plain list of the chat's messages, newest last;
// the conversation screen makes it, sets chatController, and calls viewWillAppear / viewWillDisappear
// itself when the user switches modes.

#include <memory>

#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

namespace zuvo::platform::ui {
class TableView;
}

namespace zuvo {

class ChatViewController;

class TextViewController : public platform::ui::ViewController,
                           public platform::ui::TableViewDataSource,
                           public platform::ui::TableViewDelegate {
public:
  static constexpr const char* kMessageCellIdentifier = "message_cell";

  TextViewController();
  ~TextViewController() override;
  const char* className() const override { return "TextViewController"; }

  // The conversation screen this mode belongs to (not owned).
  std::weak_ptr<ChatViewController> chatController;
  // Outlet: the list of messages.
  std::shared_ptr<platform::ui::TableView> messagesTableView;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidUnload() override;

  // How often the conversation screen showed and hid this mode (tests read them).
  int appearCount() const { return appearCount_; }
  int disappearCount() const { return disappearCount_; }

  int tableViewNumberOfRowsInSection(platform::ui::TableView&, int section) override;
  std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::ui::TableView&, const platform::ui::IndexPath& indexPath) override;
  bool tableViewCanEditRowAtIndexPath(platform::ui::TableView&, const platform::ui::IndexPath&) override {
    return false;
  }

private:
  void observeMessages();
  void reload();

  int appearCount_ = 0;
  int disappearCount_ = 0;
};

}  // namespace zuvo
