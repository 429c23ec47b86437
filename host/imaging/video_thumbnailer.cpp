#include "imaging/video_thumbnailer.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/os.h"
#include "core/thumbs.h"
#include "imaging/thumbnailer.h"

namespace tidewick::imaging {
namespace {

using Clock = std::chrono::steady_clock;

constexpr GstClockTime kFrameAt = GST_SECOND;
constexpr GstClockTime kUnknownLength = 2 * GST_SECOND;  // a third of this when the file gives none

core::ImageAnswer failure(std::string text) { return core::ImageAnswer{false, {}, std::move(text)}; }

template <typename T>
struct Ref {
  T* p = nullptr;
  explicit Ref(T* p = nullptr) : p(p) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { reset(); }
  void reset(T* q = nullptr) {
    if (p) unref(p);
    p = q;
  }
  static void unref(GstSample* s) { gst_sample_unref(s); }
  static void unref(GstMessage* m) { gst_message_unref(m); }
  static void unref(GstCaps* c) { gst_caps_unref(c); }
  static void unref(GstBus* b) { gst_object_unref(b); }
  static void unref(GstPad* p) { gst_object_unref(p); }
  static void unref(VipsImage* i) { g_object_unref(i); }
};

// Said by the streaming threads, read by the one waiting on the bus.
struct Findings {
  GstElement* sinkBin = nullptr;
  GstBus* bus = nullptr;
  std::mutex mutex;
  std::string notVideo;   // the kind of file found instead of a video
  std::string tooLarge;   // the frame size refused
  bool linked = false;
};

void setText(Findings* f, std::string Findings::*field, std::string text) {
  std::lock_guard lock(f->mutex);
  if ((f->*field).empty()) f->*field = std::move(text);
}

void onType(GstElement*, guint, GstCaps* caps, gpointer data) {
  auto* f = static_cast<Findings*>(data);
  const std::string type = gst_structure_get_name(gst_caps_get_structure(caps, 0));
  // Containers are typed video/...; a picture or a sound file decodes too, but is no video.
  for (const char* kind : {"image/", "audio/", "text/"})
    if (type.rfind(kind, 0) == 0) setText(f, &Findings::notVideo, type);
}

void onPad(GstElement*, GstPad* pad, gpointer data) {
  auto* f = static_cast<Findings*>(data);
  Ref<GstCaps> caps(gst_pad_get_current_caps(pad));
  if (!caps.p) caps.reset(gst_pad_query_caps(pad, nullptr));
  const GstStructure* s = gst_caps_get_structure(caps.p, 0);
  if (!s || !gst_structure_has_name(s, "video/x-raw")) return;  // sound and subtitles stay unlinked
  {
    std::lock_guard lock(f->mutex);
    if (f->linked || !f->notVideo.empty()) return;
    int w = 0, h = 0;
    gst_structure_get_int(s, "width", &w);
    gst_structure_get_int(s, "height", &h);
    if (std::uint64_t(std::max(w, 0)) * std::uint64_t(std::max(h, 0)) > core::kThumbMaxPixels) {
      f->tooLarge = std::to_string(w) + " x " + std::to_string(h);
      return;
    }
    f->linked = true;
  }
  Ref<GstPad> sink(gst_element_get_static_pad(f->sinkBin, "sink"));
  gst_pad_link(pad, sink.p);
}

// Decodebin found every stream: without a picture among them nothing would ever preroll.
void onAllPads(GstElement* decoder, gpointer data) {
  auto* f = static_cast<Findings*>(data);
  bool linked;
  {
    std::lock_guard lock(f->mutex);
    linked = f->linked;
  }
  if (!linked)
    gst_bus_post(f->bus, gst_message_new_application(GST_OBJECT(decoder), gst_structure_new_empty("no-picture")));
}

// True when a streaming task in the pipeline has stopped (an error or the end of the file) while
// no picture track was found. Decodebin drops an error its demuxer raises while being started
// (a cut-off file without its movie header), so without this look the wait runs to the deadline.
bool gaveUp(GstElement* pipeline, Findings& found) {
  {
    std::lock_guard lock(found.mutex);
    if (found.linked) return false;
  }
  bool stopped = false;
  GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
  GValue item = G_VALUE_INIT;
  while (!stopped && gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
    GstElement* element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* factory = gst_element_get_factory(element);
    // The typefinder's own task rests once it has told the file's type.
    if (factory && std::string_view(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory))) == "typefind") {
      g_value_reset(&item);
      continue;
    }
    GstIterator* pads = gst_element_iterate_pads(element);
    GValue pad = G_VALUE_INIT;
    while (!stopped && gst_iterator_next(pads, &pad) == GST_ITERATOR_OK) {
      stopped = gst_pad_get_task_state(GST_PAD(g_value_get_object(&pad))) == GST_TASK_PAUSED;
      g_value_reset(&pad);
    }
    g_value_unset(&pad);
    gst_iterator_free(pads);
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(elements);
  return stopped;
}

// Waits until the pipeline has settled after a state change or a seek. Empty when it has,
// otherwise why not.
std::string settle(GstElement* pipeline, GstBus* bus, Findings& found, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
    if (left <= 0) return "The video took too long to decode";
    Ref<GstMessage> m(gst_bus_timed_pop_filtered(bus, GstClockTime(std::min<long long>(left, 100 * GST_MSECOND)),
                                                 GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_APPLICATION)));
    if (!m.p) {
      if (gaveUp(pipeline, found)) return "The video could not be decoded: no stream in it could be read";
      continue;
    }
    switch (GST_MESSAGE_TYPE(m.p)) {
      case GST_MESSAGE_ASYNC_DONE: return {};
      case GST_MESSAGE_APPLICATION: return "The file has no picture track";
      case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gst_message_parse_error(m.p, &error, nullptr);
        const bool unknown = g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_TYPE_NOT_FOUND);
        std::string text = error && error->message && *error->message ? error->message : "unknown error";
        g_clear_error(&error);
        if (unknown) return "The file is not a video of a kind the decoders know";
        return "The video could not be decoded: " + text;
      }
      default: break;
    }
  }
}

core::ImageAnswer frameJpeg(GstSample* sample, unsigned width) {
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) return failure("The video's frame has no size");
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ))
    return failure("The video's frame could not be read");
  const int w = GST_VIDEO_FRAME_WIDTH(&frame), h = GST_VIDEO_FRAME_HEIGHT(&frame);
  const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
  const auto* rows = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  // libvips wants rows without padding; GStreamer pads RGB rows to four bytes.
  std::vector<std::uint8_t> packed(std::size_t(w) * std::size_t(h) * 3);
  for (int y = 0; y < h; ++y) std::copy_n(rows + std::size_t(y) * stride, std::size_t(w) * 3, packed.data() + std::size_t(y) * w * 3);
  gst_video_frame_unmap(&frame);

  Ref<VipsImage> image(vips_image_new_from_memory(packed.data(), packed.size(), w, h, 3, VIPS_FORMAT_UCHAR));
  if (!image.p) {
    vips_error_clear();
    return failure("The video's frame could not be encoded");
  }
  return jpegOf(image.p, width, "The video's frame could not be encoded: ");
}

struct Pipeline {
  GstElement* p = nullptr;
  ~Pipeline() {
    if (!p) return;
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(p);
  }
};

}  // namespace

bool startVideo() { return gst_init_check(nullptr, nullptr, nullptr); }

core::ImageAnswer makeVideoThumbnail(const core::ImageJob& job, unsigned width, int timeoutMs) {
  width = core::clampThumbWidth(width);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int error = 0;
  const auto native = core::os::toNative(job.path, error);
  if (!native) return failure(core::os::errorText(error));
  // Opened here first, so a missing or unreadable file says so in the system's words.
  if (!core::os::ReadFile::open(*native, error)) return failure(core::os::errorText(error));

  // Declared first so it outlives the pipeline: the streaming threads report into it until the
  // pipeline has stopped.
  Findings found;
  // file -> decodebin -> [first picture track] -> upright -> scaled -> RGB -> appsink
  Pipeline pipe{gst_pipeline_new(nullptr)};
  GstElement* src = gst_element_factory_make("filesrc", nullptr);
  GstElement* decoder = gst_element_factory_make("decodebin", nullptr);
  const std::string desc = "videoflip video-direction=auto ! videoscale ! videoconvert ! "
                           "video/x-raw,format=RGB,pixel-aspect-ratio=1/1,width=" + std::to_string(width) +
                           " ! appsink name=frames sync=false max-buffers=1";
  GstElement* sinkBin = gst_parse_bin_from_description(desc.c_str(), TRUE, nullptr);
  // Decodebin's own typefinder tells what the file turned out to be.
  GstElement* typefind = decoder ? gst_bin_get_by_name(GST_BIN(decoder), "typefind") : nullptr;
  if (!src || !decoder || !sinkBin || !typefind) {
    if (typefind) gst_object_unref(typefind);
    for (GstElement* e : {src, decoder, sinkBin})
      if (e) gst_object_unref(gst_object_ref_sink(e));
    return failure("The video decoder is not installed (GStreamer's base plugins)");
  }
  gst_bin_add_many(GST_BIN(pipe.p), src, decoder, sinkBin, nullptr);
  gst_element_link(src, decoder);
  g_object_set(src, "location", native->c_str(), nullptr);

  Ref<GstBus> bus(gst_element_get_bus(pipe.p));
  found.sinkBin = sinkBin;
  found.bus = bus.p;
  g_signal_connect(typefind, "have-type", G_CALLBACK(onType), &found);
  gst_object_unref(typefind);
  g_signal_connect(decoder, "pad-added", G_CALLBACK(onPad), &found);
  g_signal_connect(decoder, "no-more-pads", G_CALLBACK(onAllPads), &found);
  GstElement* frames = gst_bin_get_by_name(GST_BIN(sinkBin), "frames");
  gst_object_unref(frames);  // the bin holds it while the pipeline lives

  auto why = [&](std::string text) {
    std::lock_guard lock(found.mutex);
    if (!found.notVideo.empty()) return failure("The file is not a video (" + found.notVideo + ")");
    if (!found.tooLarge.empty())
      return failure("The video's frames are too large: " + found.tooLarge + " pixels, more than " +
                     std::to_string(core::kThumbMaxPixels / 1000000) + " megapixels");
    return failure(std::move(text));
  };

  gst_element_set_state(pipe.p, GST_STATE_PAUSED);
  if (std::string e = settle(pipe.p, bus.p, found, deadline); !e.empty()) return why(e);

  Ref<GstSample> first(gst_app_sink_try_pull_preroll(GST_APP_SINK(frames), 0));
  if (!first.p) return why("The video has no frame to show");

  // The frame a second in, or a third of the way into a shorter clip, as the page's own player
  // takes it, so a thumbnail is the same picture in the app and in the browser.
  gint64 duration = -1;
  GstClockTime length = kUnknownLength;
  if (gst_element_query_duration(pipe.p, GST_FORMAT_TIME, &duration) && duration > 0) length = GstClockTime(duration);
  const GstClockTime at = std::min<GstClockTime>(kFrameAt, length / 3);
  if (at > 0 && gst_element_seek_simple(pipe.p, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), gint64(at))) {
    // A seek that fails or ends past the last frame keeps the first frame.
    if (settle(pipe.p, bus.p, found, deadline).empty())
      if (GstSample* later = gst_app_sink_try_pull_preroll(GST_APP_SINK(frames), 0)) first.reset(later);
    if (Clock::now() >= deadline) return why("The video took too long to decode");
  }
  return frameJpeg(first.p, width);
}

}  // namespace tidewick::imaging
