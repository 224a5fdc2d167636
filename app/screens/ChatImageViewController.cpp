/*
 * Builds a black screen with one centred image view and, once the view has loaded, sizes it to the
 * photo. The constructor registers the interface, loading it fills the imageView outlet, and
 * viewDidLoad then applies the scale.
 */
#include "app/screens/ChatImageViewController.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"

namespace zuvo {

using namespace platform::ui;

void ChatImageViewController::registerInterfaces() {
  if (InterfaceRegistry::hasInterface("ChatImageViewController")) return;
  InterfaceRegistry::registerInterface("ChatImageViewController", [](InterfaceOwner& owner) {
    auto& screen = dynamic_cast<ChatImageViewController&>(owner);
    auto root = View::make(Rect(0, 0, 320, 416));
    root->setBackgroundColor(Color::black());
    root->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    auto imageView = ImageView::create(root->bounds());
    imageView->setName("imageView");
    imageView->setContentMode(ContentMode::ScaleAspectFit);
    // Only the margins flex, so a later resize of the root moves the photo but keeps the size
    // computed in viewDidLoad.
    imageView->setAutoresizingMask(kFlexibleLeftMargin | kFlexibleRightMargin | kFlexibleTopMargin |
                                   kFlexibleBottomMargin);
    root->addSubview(imageView);
    screen.imageView = imageView;
    screen.setView(root);
    return std::vector<std::shared_ptr<View>>{root};
  });
}

ChatImageViewController::ChatImageViewController(Image image)
    : ViewController("ChatImageViewController"), image_(std::move(image)) {
  registerInterfaces();
}

double ChatImageViewController::scaleForImageInView(Size image, Size view) {
  // An empty image would divide by zero below. For a 640 x 480 photo in a 320 x 416 view the
  // ratios are 0.5 and about 0.87, so 0.5 wins and the photo is shown at 320 x 240.
  if (image.width <= 0 || image.height <= 0) return 1.0;
  // Never enlarged; scaled down by the tighter of the two directions, so the photo is never wider
  // nor taller than the view (a square view and a wide but short photo included).
  return std::min({1.0, view.width / image.width, view.height / image.height});
}

void ChatImageViewController::viewDidLoad() {
  if (auto* nav = navigationController()) nav->navigationBar().setBarStyle(BarStyle::Black);
  const double scale = scaleForImageInView(image_.size(), view().bounds().size);
  // Rounding down gives whole sizes that cannot exceed the view.
  imageView->setBounds(
      Rect(0, 0, std::floor(scale * image_.width()), std::floor(scale * image_.height())));
  imageView->setImage(image_);
}

}  // namespace zuvo
