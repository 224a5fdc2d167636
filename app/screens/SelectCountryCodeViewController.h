#pragma once
// The region picker: the fourteen regions the service serves, in eight lettered sections, each row
// showing the dial code over the country's name. Selecting a row tells the delegate (when it
// answers didSelectCountry) and dismisses the picker; Cancel only dismisses it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

namespace zuvo::platform::ui {
class TableView;
}

namespace zuvo {

// [country name (localized), dial code without "+", region code as stored under "myCountryCode"]
using CountryRow = std::vector<std::string>;

// What the picker tells whoever opened it.
class CountryPickerDelegate {
public:
  virtual ~CountryPickerDelegate() = default;
  virtual void didSelectCountry(const CountryRow& row) = 0;
};

class SelectCountryCodeViewController : public platform::ui::ViewController,
                                        public platform::ui::TableViewDataSource,
                                        public platform::ui::TableViewDelegate {
public:
  static constexpr const char* kCellIdentifier = "country_code_cell";
  static constexpr double kRowHeight = 44;

  // Loads from the interface file "SelectCountryCodeViewController"; `pickerDelegate` is not owned.
  static std::shared_ptr<SelectCountryCodeViewController> initWithDelegate(std::weak_ptr<CountryPickerDelegate> d);
  explicit SelectCountryCodeViewController(std::weak_ptr<CountryPickerDelegate> pickerDelegate);
  const char* className() const override { return "SelectCountryCodeViewController"; }

  static void registerInterfaces();
  // The row of a region code (exact, lower-case) with its localized name, or nullopt.
  static std::optional<CountryRow> getCountryNameAndNumericCode(const std::string& regionCode);

  void viewDidLoad() override;
  void cancelButtonTapped();

  const std::vector<std::string>& countryLetters() const { return countryLetters_; }
  const std::vector<std::vector<CountryRow>>& countryCodes() const { return countryCodes_; }

  std::shared_ptr<platform::ui::TableView> countriesTableView;  // outlet

  int numberOfSectionsInTableView(platform::ui::TableView&) override;
  int tableViewNumberOfRowsInSection(platform::ui::TableView&, int section) override;
  std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::ui::TableView&, const platform::ui::IndexPath& indexPath) override;
  std::optional<std::string> tableViewTitleForHeaderInSection(platform::ui::TableView&, int section) override;
  bool tableViewCanEditRowAtIndexPath(platform::ui::TableView&, const platform::ui::IndexPath&) override {
    return false;
  }
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView&,
                                                         const platform::ui::IndexPath&) override {
    return kRowHeight;
  }
  void tableViewDidSelectRowAtIndexPath(platform::ui::TableView&, const platform::ui::IndexPath& indexPath) override;

private:
  void initCountryCodes();

  std::weak_ptr<CountryPickerDelegate> pickerDelegate_;
  std::vector<std::string> countryLetters_;
  std::vector<std::vector<CountryRow>> countryCodes_;
};

}  // namespace zuvo
