#pragma once
// The object an interface file is loaded for (a screen, or the screen that owns a cell's file). Its
// builder sets the owner's outlets and binds its actions; actions hold the owner weakly.

#include <memory>

namespace zuvo::platform::ui {

class InterfaceOwner : public std::enable_shared_from_this<InterfaceOwner> {
public:
  virtual ~InterfaceOwner() = default;

  // This object as a T (nullptr when it is not one, or not held by a shared pointer).
  template <class T>
  std::shared_ptr<T> sharedAs() {
    auto self = weak_from_this().lock();
    return std::dynamic_pointer_cast<T>(self);
  }
  template <class T>
  std::weak_ptr<T> weakAs() {
    return sharedAs<T>();
  }
};

}  // namespace zuvo::platform::ui
