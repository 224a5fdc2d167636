// Arbitrary bytes as a vCard file, then through the address-book file format.
//
// The import must stay within its caps and give valid UTF-8 only; the people it gives, written as
// an address book and read back, must come back equal (after the book gives them their ids).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/addressbook/AddressBookDocument.h"
#include "platform/addressbook/VCardImport.h"

namespace {

void checkText(const std::string& s) {
  if (zuvo::platform::validUtf8(s) != s) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zuvo::platform;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  VCardImportResult result = VCardImport::parse(text);
  if (result.people.size() > VCardImport::kMaxCards) std::abort();
  for (const auto& p : result.people) {
    if (p.phoneNumbers.size() > VCardImport::kMaxValuesPerCard) std::abort();
    if (p.emailAddresses.size() > VCardImport::kMaxValuesPerCard) std::abort();
    for (const auto* s : {&p.firstName, &p.lastName, &p.organization})
      if (*s) checkText(**s);
    for (const auto& v : p.phoneNumbers) checkText(v.value);
    for (const auto& v : p.emailAddresses) checkText(v.value);
  }
  AddressBookDocument doc;
  doc.append(std::move(result.people));
  auto back = AddressBookDocument::parse(doc.toJson());
  if (!back || back->people != doc.people) std::abort();
  return 0;
}
