/*
 * Lets the app's own page save blobs into the download folder and reports how each download ended.
 * saveOwnDownloads sets a Watch on the web context, which lasts as long as the view. onStarted
 * filters the downloads and gives each accepted one a Saving, the state shared by its later
 * signals. onDecideDestination reserves a free name with an empty file, and onFailed or onFinished
 * sends the single report.
 */
#include "gtk/downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/os.h"
#include "gtk/navigation.h"

namespace tidewick::gtk {
namespace {

// One view's watch over the downloads of the shared web context, ended with the view.
struct Watch {
  WebKitWebView* view;
  WebKitWebContext* context;
  std::string appOrigin;
  std::function<void(const core::Json&)> report;
  // Filled in after connecting, as the connection needs the Watch as its data; onViewGone uses it
  // to disconnect.
  gulong handler = 0;
};

// One download of the page, from its start to its end.
struct Saving {
  Saving(WebKitWebView* v, std::function<void(const core::Json&)> r) : view(v), report(std::move(r)) {
    // GObject stores the address of this member and sets it to null when the view goes, so a
    // Saving must stay at one place in memory until its destructor unregisters it.
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
  }
  WebKitWebView* view;  // nulled when the view goes
  std::function<void(const core::Json&)> report;
  std::string folder, name, path;
  // Device and inode identify the reserved file itself, whatever its path may later lead to.
  dev_t device = 0;
  ino_t inode = 0;
  bool ended = false;

  ~Saving() {
    if (view) g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
  }
  // Only the first result counts. WebKit emits "finished" after "failed" too, and without the flag
  // a failed download would then be reported as saved.
  void tell(const core::Json& event) {
    if (ended) return;
    ended = true;
    if (view) report(event);
  }
  // The empty file that held the name, unless the download has put something else there.
  void releaseName() const {
    // lstat looks at a symbolic link itself, not its target. Only the same, still empty file is
    // deleted; one with data in it stays.
    struct stat st {};
    if (!path.empty() && ::lstat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode && st.st_size == 0)
      ::unlink(path.c_str());
  }
};

// The suggested name as one plain name inside the folder.
std::string plainName(const char* suggested) {
  std::string name = suggested ? suggested : "";
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  if (name.empty() || name == "." || name == "..") name = "download";
  return name;
}

gboolean refuse(WebKitDownload* download, Saving* saving, const std::string& error) {
  // Told before the cancel, so that the "failed" signal the cancel brings finds the download
  // already ended and adds no second report.
  saving->tell({{"type", "failed"}, {"error", error}});
  webkit_download_cancel(download);
  return TRUE;
}

gboolean onDecideDestination(WebKitDownload* download, const char* suggested, gpointer data) {
  auto* saving = static_cast<Saving*>(data);
  const std::string folder = downloadFolder();
  if (const int code = core::os::makeDirAll(folder); code != 0) return refuse(download, saving, core::os::errorText(code));
  const std::string base = plainName(suggested);
  // The name is taken by creating the file, so no file there is ever replaced, even one that
  // appears meanwhile; the download then writes into it.
  for (int n = 1;; ++n) {
    // The first round tries the plain name, the next " (2)" and so on. Number 10000 is the last;
    // if that is taken as well, the download is refused with the system's text.
    const std::string name = numberedName(base, n);
    const std::string path = core::os::join(folder, name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST && n < 10000) continue;
      return refuse(download, saving, core::os::errorText(errno));
    }
    struct stat st {};
    ::fstat(fd, &st);
    ::close(fd);
    saving->folder = folder;
    saving->name = name;
    saving->path = path;
    // Remembered so that releaseName can later tell this file from another one under the same
    // name.
    saving->device = st.st_dev;
    saving->inode = st.st_ino;
    break;
  }
  gchar* uri = g_filename_to_uri(saving->path.c_str(), nullptr, nullptr);
  if (!uri) {
    // Has to happen here, because refuse marks the download as ended and onFailed then returns
    // before its own clean-up.
    saving->releaseName();
    return refuse(download, saving, "Can't save a download under the name \"" + saving->name + "\".");
  }
  // The reserved file already exists at the destination, and WebKit would fail the download if
  // overwriting were off.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void onFailed(WebKitDownload*, GError* error, gpointer data) {
  auto* saving = static_cast<Saving*>(data);
  if (saving->ended) return;
  saving->releaseName();
  saving->tell({{"type", "failed"}, {"error", error && error->message ? error->message : "The download failed."}});
}

void onFinished(WebKitDownload*, gpointer data) {
  auto* saving = static_cast<Saving*>(data);
  saving->tell({{"type", "saved"}, {"folder", core::os::toText(saving->folder)}, {"name", core::os::toText(saving->name)}});
}

void onStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  WebKitWebView* from = webkit_download_get_web_view(download);
  if (from != watch->view) {
    // A download from another view is left alone, since this watch speaks only for its own view.
    if (!from) webkit_download_cancel(download);  // no page of the app asked for it
    return;
  }
  const char* page = webkit_web_view_get_uri(from);
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  // Both the page and the blob must belong to the app's origin; a missing address on either side
  // also cancels.
  if (!page || !uri || !isAppUri(page, watch->appOrigin) || !isAppBlob(uri, watch->appOrigin)) {
    webkit_download_cancel(download);
    return;
  }
  auto* saving = new Saving(from, watch->report);
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), saving);
  g_signal_connect(download, "failed", G_CALLBACK(onFailed), saving);
  // "finished" is the last signal, so its connection owns the Saving and deletes it when the
  // handler is removed. The other two handlers only borrow it.
  g_signal_connect_data(download, "finished", G_CALLBACK(onFinished), saving,
                        [](gpointer p, GClosure*) { delete static_cast<Saving*>(p); }, GConnectFlags(0));
}

void onViewGone(gpointer data, GObject*) {
  auto* watch = static_cast<Watch*>(data);
  // Disconnected before the context is released and the Watch deleted, or a later download would
  // call onStarted with freed data.
  g_signal_handler_disconnect(watch->context, watch->handler);
  g_object_unref(watch->context);
  delete watch;
}

}  // namespace

bool isAppBlob(const std::string& uri, const std::string& appOrigin) {
  static const std::string kBlob = "blob:";
  return uri.compare(0, kBlob.size(), kBlob) == 0 && isAppUri(uri.substr(kBlob.size()), appOrigin);
}

std::string downloadFolder() {
  const std::string home = g_get_home_dir();
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // xdg-user-dirs marks a folder it doesn't use by setting it to the home folder itself.
  if (xdg && *xdg && core::os::join(xdg, "") != core::os::join(home, "")) return xdg;
  return core::os::join(home, "Downloads");
}

// The number goes before the last dot: "photo.tar.gz" with 2 gives "photo.tar (2).gz". Names
// without a dot, or with only a leading one, get it at the end, as in ".profile (2)".
std::string numberedName(const std::string& name, int n) {
  if (n <= 1) return name;
  const auto dot = name.rfind('.');
  const std::string number = " (" + std::to_string(n) + ")";
  if (dot == std::string::npos || dot == 0) return name + number;
  return name.substr(0, dot) + number + name.substr(dot);
}

void saveOwnDownloads(WebKitWebView* view, const std::string& appOrigin, std::function<void(const core::Json&)> report) {
  WebKitWebContext* context = webkit_web_view_get_context(view);
  // Holds a reference on the context so that onViewGone can still disconnect from it while the
  // view is being torn down.
  auto* watch = new Watch{view, WEBKIT_WEB_CONTEXT(g_object_ref(context)), appOrigin, std::move(report)};
  watch->handler = g_signal_connect(context, "download-started", G_CALLBACK(onStarted), watch);
  g_object_weak_ref(G_OBJECT(view), onViewGone, watch);
}

}  // namespace tidewick::gtk
