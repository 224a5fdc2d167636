#pragma once
// The modal "New Chat" screen: the participants picked so far (in the order picked), a last row that
// opens the contacts picker for one more, Cancel, and Done, which opens the conversation with all of
// them on top of the chat list. Before the chat is looked up, repeated people and the user's own
// number are left out (compared by their stripped forms), so picking someone twice never makes a
// second chat beside the one of the same people.

#include <memory>
#include <string>
#include <vector>

#include "app/screens/ParticipantTableViewCell.h"
#include "app/screens/PickerMessages.h"
#include "chat/Chat.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace zuvo {

class AddressBookManager;
class ChatManager;

class NewChatViewController : public platform::ui::ViewController,
                              public platform::ui::TableViewDataSource,
                              public platform::ui::TableViewDelegate,
                              public PersonPickerReceiver {
public:
  static constexpr const char* kInterfaceFile = "NewChatViewController";

  explicit NewChatViewController(const Chat::Participants& participants);
  static std::shared_ptr<NewChatViewController> initWithParticipants(const Chat::Participants& participants);
  const char* className() const override { return "NewChatViewController"; }

  // The chat registry (the screens' one when unset) and the contacts manager handed to the
  // picker (the process-wide one when unset).
  void setChatManager(ChatManager* manager) { chatManager_ = manager; }
  void setAddressBookManager(std::shared_ptr<AddressBookManager> manager) { addressBookManager_ = std::move(manager); }

  const Chat::Participants& participants() const { return participants_; }

  // Outlets.
  std::shared_ptr<platform::ui::TableView> participantsTableView;
  std::shared_ptr<AddParticipantTableViewCell> addParticipantCell;
  std::shared_ptr<ParticipantTableViewCell> participantCell;

  void viewDidLoad() override;
  void didSelectPerson(const std::vector<std::string>& person) override;
  void cancelButtonTapped();
  void doneButtonTapped();

  // The participants that make the chat: each person once, never the user.
  static Chat::Participants distinctOtherParticipants(const Chat::Participants& participants);

  int tableViewNumberOfRowsInSection(platform::ui::TableView&, int section) override;
  std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table,
                                        const platform::ui::IndexPath& indexPath) override;

private:
  Chat::Participants participants_;
  ChatManager* chatManager_ = nullptr;
  std::shared_ptr<AddressBookManager> addressBookManager_;
};

}  // namespace zuvo
