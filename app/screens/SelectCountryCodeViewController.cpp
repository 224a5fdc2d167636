/*
 * Shows a fixed table of regions as a sectioned list and hands the chosen row to a delegate.
 * Construction registers the interface and turns the flat region table into two parallel vectors,
 * section letters and the rows under each, which share one index. Loading the view makes the
 * screen the table's data source and delegate, and the table's callbacks then read those vectors.
 * A tap passes the row on before the picker dismisses itself. The lookup by region code works on
 * the flat table and needs no picker.
 */
#include "app/screens/SelectCountryCodeViewController.h"

#include "platform/foundation/Localized.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace zuvo {

using namespace platform::ui;
using platform::localized;

namespace {

struct Region {
  const char* section;
  const char* name;
  const char* dialCode;
  const char* regionCode;
};

// The regions the service serves, in the picker's order.
constexpr Region kRegions[] = {
    {"B", "Brazil", "55", "br"},         {"C", "Canada", "1", "ca"},          {"C", "China", "86", "cn"},
    {"F", "France", "33", "fr"},         {"I", "India", "91", "in"},          {"I", "Italy", "39", "it"},
    {"J", "Japan", "81", "jp"},          {"M", "Mexico", "52", "mx"},         {"S", "Saudi Arabia", "966", "sa"},
    {"S", "Singapore", "65", "sg"},      {"S", "South Korea", "82", "kr"},    {"S", "Spain", "34", "es"},
    {"U", "United Kingdom", "44", "gb"}, {"U", "United States", "1", "us"},
};

// Readers rely on this order: index 0 is the name, 1 the dial code, 2 the region code, so Brazil
// gives its localized name, "55" and "br".
CountryRow rowOf(const Region& r) { return {localized(r.name), r.dialCode, r.regionCode}; }

}  // namespace

void SelectCountryCodeViewController::registerInterfaces() {
  // Runs for each picker constructed, but an interface that is already registered is left alone.
  if (InterfaceRegistry::hasInterface("SelectCountryCodeViewController")) return;
  InterfaceRegistry::registerInterface("SelectCountryCodeViewController", [](InterfaceOwner& owner) {
    auto& screen = dynamic_cast<SelectCountryCodeViewController&>(owner);
    auto table = TableView::create(Rect(0, 0, 320, 416));
    table->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    screen.countriesTableView = table;
    screen.setView(table);
    return std::vector<std::shared_ptr<View>>{table};
  });
}

std::shared_ptr<SelectCountryCodeViewController> SelectCountryCodeViewController::initWithDelegate(
    std::weak_ptr<CountryPickerDelegate> d) {
  return std::make_shared<SelectCountryCodeViewController>(std::move(d));
}

SelectCountryCodeViewController::SelectCountryCodeViewController(std::weak_ptr<CountryPickerDelegate> pickerDelegate)
    : ViewController("SelectCountryCodeViewController"), pickerDelegate_(std::move(pickerDelegate)) {
  registerInterfaces();
  initCountryCodes();
}

// The region code is the unique key; a dial code is not, as "1" belongs to both Canada and the
// United States. The comparison is case-sensitive: "gb" finds the United Kingdom, "GB" yields
// nullopt.
std::optional<CountryRow> SelectCountryCodeViewController::getCountryNameAndNumericCode(const std::string& code) {
  for (const auto& r : kRegions) {
    if (code == r.regionCode) return rowOf(r);
  }
  return std::nullopt;
}

void SelectCountryCodeViewController::initCountryCodes() {
  countryLetters_.clear();
  countryCodes_.clear();
  for (const auto& r : kRegions) {
    // A new section opens only when the letter differs from the previous one, so rows of one
    // letter must stand together in kRegions. Brazil opens B as section 0, Canada opens C as
    // section 1, and China joins it. A second, separate run of C would produce a duplicate
    // section.
    if (countryLetters_.empty() || countryLetters_.back() != r.section) {
      countryLetters_.emplace_back(r.section);
      countryCodes_.emplace_back();
    }
    countryCodes_.back().push_back(rowOf(r));
  }
}

void SelectCountryCodeViewController::viewDidLoad() {
  setTitle(localized("Select your region"));
  auto cancel = BarButtonItem::system(SystemItem::Cancel);
  cancel->setTarget(sharedAs<SelectCountryCodeViewController>(), &SelectCountryCodeViewController::cancelButtonTapped);
  navigationItem().setRightBarButtonItem(cancel, false);
  countriesTableView->setDataSource(weakAs<TableViewDataSource>());
  countriesTableView->setDelegate(weakAs<TableViewDelegate>());
  countriesTableView->setRowHeight(kRowHeight);
}

void SelectCountryCodeViewController::cancelButtonTapped() { dismissModalViewController(true); }

int SelectCountryCodeViewController::numberOfSectionsInTableView(TableView&) {
  return static_cast<int>(countryLetters_.size());
}

int SelectCountryCodeViewController::tableViewNumberOfRowsInSection(TableView&, int section) {
  // The range check comes before the cast, as a negative section would turn into a huge index.
  if (section < 0 || section >= static_cast<int>(countryCodes_.size())) return 0;
  return static_cast<int>(countryCodes_[static_cast<std::size_t>(section)].size());
}

std::optional<std::string> SelectCountryCodeViewController::tableViewTitleForHeaderInSection(TableView&, int section) {
  if (section < 0 || section >= static_cast<int>(countryLetters_.size())) return std::nullopt;
  return countryLetters_[static_cast<std::size_t>(section)];
}

std::shared_ptr<TableViewCell> SelectCountryCodeViewController::tableViewCellForRowAtIndexPath(TableView& table,
                                                                                               const IndexPath& ip) {
  auto cell = table.dequeueReusableCell(kCellIdentifier);
  if (!cell) cell = TableViewCell::create(TableViewCellStyle::Subtitle, kCellIdentifier);
  // Unlike the row count and title callbacks, at() throws std::out_of_range for a path outside the
  // table.
  const CountryRow& row = countryCodes_.at(static_cast<std::size_t>(ip.section)).at(static_cast<std::size_t>(ip.row));
  cell->textLabel().setText(row[1]);
  if (auto* detail = cell->detailTextLabel()) detail->setText(row[0]);
  return cell;
}

void SelectCountryCodeViewController::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
  table.deselectRow(ip, true);
  const CountryRow row = countryCodes_.at(static_cast<std::size_t>(ip.section)).at(static_cast<std::size_t>(ip.row));
  // The opener may be gone by now; the picker then closes without telling anyone.
  if (auto delegate = pickerDelegate_.lock()) delegate->didSelectCountry(row);
  dismissModalViewController(true);
}

}  // namespace zuvo
