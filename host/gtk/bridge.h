// The command bridge: the page's calls arrive as script messages with a reply, from an
// isolated world that only the app's own top frame carries. Small commands answer at once
// on the main loop; heavy ones run on the worker pool and answer from the main loop.
// Byte commands arrive as user messages from the web-process extension (web_extension/).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "core/commands.h"

namespace tidewick::gtk {

// A fresh name no page script can guess, usable as a JavaScript identifier: prefix + random id.
std::string randomScriptName(const char* prefix);

struct BridgeConfig {
  std::string appOrigin;  // "tidewick://localhost"
  std::string mediaBase;  // "http://127.0.0.1:PORT/TOKEN/"
  bool automated = false;
  core::Platform platform;  // services the commands may use (image helpers, metadata readers)
  // Where the web-process extension puts its byte function on the page's window; empty when the
  // extension is not installed (byte commands then come from the loopback origin only).
  std::string bytesHook;
};

class Bridge {
 public:
  explicit Bridge(const BridgeConfig& config);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // For the web view's "user-content-manager" property.
  WebKitUserContentManager* contentManager() const { return manager_; }
  // Where dialogs attach.
  void setParent(GtkWindow* parent) { parent_ = parent; }

  // Hands a drag event ({type, paths?}) to the page's onDragDrop handlers.
  void deliverDrag(WebKitWebView* view, const core::Json& event) const;
  // Hands a download's outcome ({type: "saved", folder, name} or {type: "failed", error}) to the
  // page's onDownload handlers.
  void deliverDownload(WebKitWebView* view, const core::Json& event) const;

  // Answers the byte commands the web-process extension sends from this view's page.
  void attach(WebKitWebView* view);

 private:
  static gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self);
  void handle(const std::string& text, WebKitScriptMessageReply* reply, JSCContext* context);
  static gboolean onUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer self);

  BridgeConfig config_;
  WebKitUserContentManager* manager_;
  GtkWindow* parent_ = nullptr;
  std::string channel_, dragHook_, downloadHook_;
};

}  // namespace tidewick::gtk
