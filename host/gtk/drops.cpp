/*
 * Takes file drags from outside the app away from the web view and reports them as JSON events.
 * The four signal handlers share one DropState, which the view owns: motion reports enter and
 * over, a drop only requests the URI list, and the paths go out once that data arrives. Other
 * drags fall through to the web view.
 */
#include "gtk/drops.h"

#include <gtk/gtk.h>

namespace tidewick::gtk {
namespace {

struct DropState {
  std::function<void(const core::Json&)> deliver;
  GdkDragContext* active = nullptr;  // the outside drag now over the view
  // Set by onDrop and cleared by onData, so data the web view requested for its own drags passes
  // through untouched.
  bool awaitingData = false;
};

bool carriesFiles(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context)) return false;  // started inside this app
  GdkAtom uriList = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uriList) return true;
  return false;
}

gboolean onMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if (!carriesFiles(context)) return FALSE;
  // Motion repeats while the pointer moves; only a new context counts as entering, so two motions
  // give enter, over, over.
  if (state->active != context) {
    state->active = context;
    state->deliver({{"type", "enter"}});
  }
  state->deliver({{"type", "over"}});
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void onLeave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if (state->active != context) return;
  state->active = nullptr;
  state->deliver({{"type", "leave"}});
  // The web view was not shown this drag's motion, so its own leave handler must not run for it.
  g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean onDrop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if (!carriesFiles(context)) return FALSE;
  state->awaitingData = true;
  // The data comes later through drag-data-received; returning TRUE claims the drop until onData
  // finishes it.
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void onData(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
            guint time, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if (!state->awaitingData) return;
  state->awaitingData = false;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  core::Json paths = core::Json::array();
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** uri = uris; *uri; ++uri) {
      // Only local files have a path; links and remote locations are left out.
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        paths.push_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  // Success is TRUE but delete is FALSE, so the source keeps its files. With no local file in the
  // list, paths is delivered empty.
  gtk_drag_finish(context, TRUE, FALSE, time);
  state->deliver({{"type", "drop"}, {"paths", paths}});
}

}  // namespace

void interceptFileDrops(WebKitWebView* view, std::function<void(const core::Json&)> deliver) {
  auto* state = new DropState{std::move(deliver)};
  g_object_set_data_full(G_OBJECT(view), "tidewick-drops", state, [](gpointer p) { delete static_cast<DropState*>(p); });
  g_signal_connect(view, "drag-motion", G_CALLBACK(onMotion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(onLeave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(onDrop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(onData), state);
}

}  // namespace tidewick::gtk
