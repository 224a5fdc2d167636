#pragma once
// One chat photo on a screen of its own, pushed by the conversation screen when a photo bubble is
// tapped; the navigation bar's back button leaves it. The photo is shown at its own size when it fits
// and scaled down to fit the view otherwise: never enlarged, never wider or taller than the view.

#include <memory>

#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"

namespace zuvo::platform::ui {
class ImageView;
}

namespace zuvo {

class ChatImageViewController : public platform::ui::ViewController {
public:
  explicit ChatImageViewController(platform::ui::Image image);
  static std::shared_ptr<ChatImageViewController> initWithImage(platform::ui::Image image) {
    return std::make_shared<ChatImageViewController>(std::move(image));
  }
  const char* className() const override { return "ChatImageViewController"; }

  // Registers the interface file "ChatImageViewController" (idempotent; the constructor calls it).
  static void registerInterfaces();

  const platform::ui::Image& image() const { return image_; }
  // Outlet.
  std::shared_ptr<platform::ui::ImageView> imageView;

  void viewDidLoad() override;

  // The scale the photo is shown at within a view of `view` size.
  static double scaleForImageInView(platform::ui::Size image, platform::ui::Size view);

private:
  platform::ui::Image image_;
};

}  // namespace zuvo
