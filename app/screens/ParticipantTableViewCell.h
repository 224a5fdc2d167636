#pragma once
// The cells of the new-chat screen: a participant (its name in the label tagged 1001) and the last
// row that adds one more. Each is loaded from the interface file of its own name, with the screen as
// owner; they have no behaviour of their own.

#include <memory>

#include "platform/ui/TableViewCell.h"

namespace zuvo {

class ParticipantTableViewCell : public platform::ui::TableViewCell {
public:
  static constexpr const char* kInterfaceFile = "ParticipantTableViewCell";
  static constexpr const char* kReuseIdentifier = "participant_cell";
  static constexpr int kNameTag = 1001;
  ParticipantTableViewCell() : TableViewCell(platform::ui::TableViewCellStyle::Default, kReuseIdentifier) {}
  const char* className() const override { return "ParticipantTableViewCell"; }
};

class AddParticipantTableViewCell : public platform::ui::TableViewCell {
public:
  static constexpr const char* kInterfaceFile = "AddParticipantTableViewCell";
  static constexpr const char* kReuseIdentifier = "add_participant_cell";
  AddParticipantTableViewCell() : TableViewCell(platform::ui::TableViewCellStyle::Default, kReuseIdentifier) {}
  const char* className() const override { return "AddParticipantTableViewCell"; }
};

}  // namespace zuvo
