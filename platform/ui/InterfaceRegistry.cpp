/*
 * Maps names to builder functions in one process-wide table and runs the matching builder when a
 * name is loaded. A name has to be registered before load(), which otherwise logs an error and
 * returns nullopt.
 */
#include "platform/ui/InterfaceRegistry.h"

#include <map>

#include "platform/base/Log.h"

namespace zuvo::platform::ui {
namespace {
struct Entry {
  InterfaceBuilder builder;
  int loads = 0;
};
// Built on first use, so it is ready even for callers in static initialisers. std::less<> lets
// find() take a string_view without making a string.
std::map<std::string, Entry, std::less<>>& registry() {
  static std::map<std::string, Entry, std::less<>> r;
  return r;
}
}  // namespace

void InterfaceRegistry::registerInterface(std::string name, InterfaceBuilder builder) {
  // Replacing a builder keeps the entry's load count; unregistering drops it.
  registry()[std::move(name)].builder = std::move(builder);
}

void InterfaceRegistry::unregisterInterface(std::string_view name) {
  auto it = registry().find(name);
  if (it != registry().end()) registry().erase(it);
}

bool InterfaceRegistry::hasInterface(std::string_view name) {
  auto it = registry().find(name);
  return it != registry().end() && it->second.builder;
}

std::optional<std::vector<std::shared_ptr<View>>> InterfaceRegistry::load(std::string_view name,
                                                                          InterfaceOwner& owner) {
  auto it = registry().find(name);
  if (it == registry().end() || !it->second.builder) {
    logError("ui", "no interface file named " + std::string(name));
    return std::nullopt;
  }
  // Counted before the builder runs, so a load counts even if its builder throws.
  ++it->second.loads;
  auto builder = it->second.builder;  // the builder may register other files
  return builder(owner);
}

int InterfaceRegistry::loadCount(std::string_view name) {
  auto it = registry().find(name);
  return it == registry().end() ? 0 : it->second.loads;
}

}  // namespace zuvo::platform::ui
