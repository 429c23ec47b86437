#include "gtk/navigation.h"

#include "gtk/desktop.h"
#include "gtk/downloads.h"

namespace tidewick::gtk {
namespace {

bool isWebLink(const std::string& uri) {
  gchar* scheme = g_uri_parse_scheme(uri.c_str());
  const bool web = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0 ||
                              g_ascii_strcasecmp(scheme, "mailto") == 0);
  g_free(scheme);
  return web;
}

gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  const std::string& appOrigin = *static_cast<std::string*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Nothing the view loads is ever downloaded or handed to another program.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) webkit_policy_decision_ignore(decision);
    else webkit_policy_decision_use(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool linkClicked =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;

  // The page's own blob: URLs (a file it made, like the plan spreadsheet) are saved as
  // downloads (downloads.h), never shown in place of the page.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && isAppBlob(uri, appOrigin)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (isAppUri(uri, appOrigin) || uri == "about:blank" || uri == "about:srcdoc")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A link the user clicked (in place or with target=_blank) opens in the browser;
  // window.open and scripted navigation away from the app are simply refused.
  if (linkClicked && isWebLink(uri)) openInBrowser(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* refuseNewView(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

bool isAppUri(const std::string& uri, const std::string& appOrigin) {
  return uri.size() > appOrigin.size() && uri.compare(0, appOrigin.size(), appOrigin) == 0 &&
         uri[appOrigin.size()] == '/';
}

void keepOnAppOrigin(WebKitWebView* view, const std::string& appOrigin) {
  auto* origin = new std::string(appOrigin);
  g_object_set_data_full(G_OBJECT(view), "tidewick-origin", origin, [](gpointer p) { delete static_cast<std::string*>(p); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide), origin);
  g_signal_connect(view, "create", G_CALLBACK(refuseNewView), nullptr);
}

}  // namespace tidewick::gtk
