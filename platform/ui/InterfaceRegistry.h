#pragma once
// Interface files are builder functions registered by name. Loading a file calls its builder with the
// owner; the builder makes the views, sets the owner's outlets (plain members of the owner's class),
// binds actions to the owner (target-action with the owner held weakly) and returns the file's top-level
// views. A screen's file sets the screen's view with ViewController::setView(); otherwise the first
// top-level view becomes it. A cell's file returns the cell (and may also put it in an outlet).
//
// Registration is explicit: each folder that has interface files offers a function that registers them,
// called once at start-up (static registration would be dropped by the linker from static libraries).
//
//   InterfaceRegistry::registerInterface("SampleViewController", [](InterfaceOwner& owner) {
//     auto& screen = dynamic_cast<SampleViewController&>(owner);
//     auto root = View::make(Rect(0, 0, 320, 416));
//     auto button = Button::create(ButtonType::RoundedRect, Rect(20, 20, 280, 44));
//     button->addTarget(screen.sharedAs<SampleViewController>(), &SampleViewController::helloTapped,
//                       kTouchUpInside);
//     root->addSubview(button);
//     screen.helloButton = button;  // the outlet
//     screen.setView(root);
//     return std::vector<std::shared_ptr<View>>{root};
//   });

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/InterfaceOwner.h"

namespace zuvo::platform::ui {

class View;

using InterfaceBuilder = std::function<std::vector<std::shared_ptr<View>>(InterfaceOwner& owner)>;

class InterfaceRegistry {
public:
  // Registers (or replaces) the builder of the file `name`.
  static void registerInterface(std::string name, InterfaceBuilder builder);
  static void unregisterInterface(std::string_view name);
  static bool hasInterface(std::string_view name);
  // Loads the file for `owner`: its top-level views, or nullopt (logged) when no such file exists.
  static std::optional<std::vector<std::shared_ptr<View>>> load(std::string_view name, InterfaceOwner& owner);
  // How often each file has been loaded (tests check lazy loading with it).
  static int loadCount(std::string_view name);
};

}  // namespace zuvo::platform::ui
