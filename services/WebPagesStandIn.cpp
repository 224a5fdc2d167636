#include "services/WebPagesStandIn.h"

namespace zuvo::services {
namespace {

std::string page(const std::string& title, const std::string& text) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head>\n<body><h1>" +
         title + "</h1>\n<p>" + text + "</p></body></html>\n";
}

}  // namespace

WebPagesStandIn::WebPagesStandIn(WebPagesStandInOptions options)
    : options_(std::move(options)), runner_([](httplib::Server& server) {
        server.Get(".*", [](const httplib::Request& request, httplib::Response& response) {
          const std::string body = pageFor(request.path);
          if (body.empty()) {
            response.status = 404;
            response.set_content("no such page\n", "text/plain; charset=utf-8");
            return;
          }
          response.set_content(body, "text/html; charset=utf-8");
        });
      }) {}

WebPagesStandIn::~WebPagesStandIn() { stop(); }

bool WebPagesStandIn::start(std::string& error) { return runner_.start(options_.bindAddress, options_.port, error); }

void WebPagesStandIn::stop() { runner_.stop(); }

std::string WebPagesStandIn::pageFor(std::string_view path) {
  if (path == "/") return page("ZuVO", "Push-to-talk voice and chat between people known by their phone numbers.");
  if (path == kSharePath) return page("Get ZuVO", "ZuVO, the real walkie talkie app, is installed from here.");
  if (path == kSocialPath) return page("ZuVO", "News about ZuVO.");
  if (path == kTermsPath) {
    return page("ZuVO Terms of Service",
                "These are the terms of service of this local ZuVO installation: it runs on this machine only, "
                "and what you send stays on it.");
  }
  return {};
}

}  // namespace zuvo::services
