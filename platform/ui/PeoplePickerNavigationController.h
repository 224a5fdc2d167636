#pragma once
// The people picker: a list of people (from a data source), then, when the weak delegate lets it
// continue, the entries (numbers, addresses) of the chosen person. Presented modally; it dismisses
// itself only when its opener does it.

#include <memory>
#include <optional>

#include "platform/ui/NavigationController.h"
#include "platform/ui/PeoplePickerDataSource.h"

namespace zuvo::platform::ui {

class PeoplePickerNavigationController;

class PeoplePickerDelegate {
public:
  virtual ~PeoplePickerDelegate() = default;
  virtual void peoplePickerNavigationControllerDidCancel(PeoplePickerNavigationController&) {}
  // True shows the person's entries.
  virtual bool peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(PeoplePickerNavigationController&,
                                                                                  const PickerPerson&) {
    return true;
  }
  virtual bool peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(PeoplePickerNavigationController&,
                                                                                  const PickerPerson&, PersonProperty,
                                                                                  int /*identifier*/) {
    return false;
  }
};

class PeoplePickerNavigationController : public NavigationController {
public:
  // With no source, the default one (installed by the address book; empty until then).
  static std::shared_ptr<PeoplePickerNavigationController> create(
      std::shared_ptr<PeoplePickerDataSource> source = nullptr);
  static void setDefaultDataSource(std::shared_ptr<PeoplePickerDataSource> source);
  const char* className() const override { return "PeoplePickerNavigationController"; }

  void setPeoplePickerDelegate(std::weak_ptr<PeoplePickerDelegate> delegate) { delegate_ = std::move(delegate); }
  PeoplePickerDataSource& dataSource() { return *source_; }
  std::vector<PickerPerson> people() const { return people_; }

  // User input: choose a person by record id (false when unknown); choose an entry of the person
  // shown (false when none is shown or the identifier is unknown); cancel.
  bool userSelectPerson(std::int32_t recordId);
  bool userSelectEntry(int identifier);
  void userCancel();
  const PickerPerson* shownPerson() const { return shown_ ? &*shown_ : nullptr; }

  PeoplePickerNavigationController() = default;

private:
  std::shared_ptr<PeoplePickerDataSource> source_;
  std::vector<PickerPerson> people_;
  std::optional<PickerPerson> shown_;
  std::weak_ptr<PeoplePickerDelegate> delegate_;
};

}  // namespace zuvo::platform::ui
