// Test tool: performs a real mouse drag on the X display (XTest), as a user would.
//   tidewick-drag-source --files X,Y URI...   drags the URIs from a small window of its own
//                                             (placed at the screen's lower right) to X,Y
//   tidewick-drag-source --within X1,Y1 X2,Y2 drags from one point to another (no data of its own)
// Exits 0 once the drag has ended, 1 on bad arguments, 2 when the drag did not finish.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Plan {
  int fromX = 0, fromY = 0, toX = 0, toY = 0;
  std::vector<std::string> uris;
  int step = 0;
  bool ended = false;
};

constexpr int kSteps = 40;  // motion ticks from start to target
constexpr int kDwell = 40;  // ticks spent over the target before letting go

Display* xDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

void pointerTo(int x, int y) {
  XTestFakeMotionEvent(xDisplay(), -1, x, y, CurrentTime);
  XFlush(xDisplay());
}

void button(bool down) {
  XTestFakeButtonEvent(xDisplay(), 1, down, CurrentTime);
  XFlush(xDisplay());
}

gboolean quit(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

// One small move per tick, so GTK and the target see a real sequence of motion events.
gboolean tick(gpointer data) {
  auto* plan = static_cast<Plan*>(data);
  const int s = plan->step++;
  if (s == 0) {
    pointerTo(plan->fromX, plan->fromY);
  } else if (s == 1) {
    button(true);
  } else if (s - 2 <= kSteps) {
    const double t = double(s - 2) / kSteps;
    pointerTo(plan->fromX + int((plan->toX - plan->fromX) * t), plan->fromY + int((plan->toY - plan->fromY) * t));
  } else if (s < kSteps + kDwell) {
    // Hover over the target a while, as a hand does, so a busy page has answered "dragover".
    pointerTo(plan->toX + (s & 1), plan->toY);
  } else if (s == kSteps + kDwell) {
    button(false);
  } else if (s > kSteps + kDwell) {
    if (plan->uris.empty() || plan->ended || s > kSteps + kDwell + 100) {
      g_timeout_add(200, quit, nullptr);
      return G_SOURCE_REMOVE;
    }
  }
  return G_SOURCE_CONTINUE;
}

bool point(const char* text, int& x, int& y) { return std::sscanf(text, "%d,%d", &x, &y) == 2; }

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  Plan plan;
  if (argc >= 4 && std::strcmp(argv[1], "--within") == 0) {
    if (!point(argv[2], plan.fromX, plan.fromY) || !point(argv[3], plan.toX, plan.toY)) return 1;
    g_timeout_add(30, tick, &plan);
    gtk_main();
    return 0;
  }
  if (argc < 4 || std::strcmp(argv[1], "--files") != 0 || !point(argv[2], plan.toX, plan.toY)) {
    std::fprintf(stderr, "usage: %s --files X,Y URI... | --within X1,Y1 X2,Y2\n", argv[0]);
    return 1;
  }
  for (int i = 3; i < argc; ++i) plan.uris.emplace_back(argv[i]);

  GdkRectangle screen{};
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
  const int width = 200, height = 150;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  const int left = screen.x + screen.width - width - 20, top = screen.y + screen.height - height - 20;
  gtk_window_move(GTK_WINDOW(window), left, top);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer p) {
                     auto* plan = static_cast<Plan*>(p);
                     std::vector<gchar*> list;
                     for (auto& u : plan->uris) list.push_back(const_cast<gchar*>(u.c_str()));
                     list.push_back(nullptr);
                     gtk_selection_data_set_uris(data, list.data());
                   }),
                   &plan);
  g_signal_connect(area, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer p) {
                     static_cast<Plan*>(p)->ended = true;
                   }),
                   &plan);
  gtk_widget_show_all(window);
  plan.fromX = left + width / 2;
  plan.fromY = top + height / 2;
  g_timeout_add(300, [](gpointer p) -> gboolean {
    g_timeout_add(30, tick, p);
    return G_SOURCE_REMOVE;
  }, &plan);
  gtk_main();
  return plan.ended ? 0 : 2;
}
