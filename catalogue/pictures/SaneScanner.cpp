/*
 * Scans one picture through SANE and writes it as a 24-bit bitmap file. ScanToFile opens a
 * TSaneSession, lists the devices and asks the picker for one. It then opens a TSaneDevice,
 * applies each configured option with SetOption and reads frames with ReadFrame until the device
 * marks the last one. ReadFrame turns every full line of samples into 0xRRGGBB pixels through
 * Sample. EncodeBmp24 then builds the file, which is saved atomically. ESaneError carries each
 * device failure to the single catch in ScanToFile, where it is shown and turned into false.
 */
#include "catalogue/pictures/SaneScanner.h"

#include <sane/sane.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "classlib/FileUtils.h"
#include "classlib/LittleEndian.h"
#include "classlib/SysUtils.h"

namespace {

// A line larger than this is refused even when it would fit the scan totals, so one huge line
// buffer is never allocated.
constexpr int64_t kMaxLineBytes = 16 * 1024 * 1024;

class ESaneError : public classlib::Exception {
 public:
  // sane_strstatus turns the status into the library's own text, which is appended after the step
  // that failed.
  ESaneError(const std::string& what, SANE_Status status)
      : classlib::Exception("Scanning failed: " + what + " - " + sane_strstatus(status)) {}
  explicit ESaneError(const std::string& what) : classlib::Exception("Scanning failed: " + what) {}
};

// sane_init and sane_exit around one use of the library.
class TSaneSession {
 public:
  // The version number is not used; only whether initialisation succeeded matters.
  TSaneSession() {
    SANE_Int version = 0;
    ok_ = sane_init(&version, nullptr) == SANE_STATUS_GOOD;
  }
  // sane_exit is called only for a session that started, so a failed sane_init is not paired with
  // an exit.
  ~TSaneSession() {
    if (ok_) sane_exit();
  }
  TSaneSession(const TSaneSession&) = delete;
  TSaneSession& operator=(const TSaneSession&) = delete;
  bool Ok() const { return ok_; }

 private:
  bool ok_ = false;
};

class TSaneDevice {
 public:
  // A failed open throws from the constructor, so the destructor's cancel and close only ever run
  // on a handle that was opened.
  explicit TSaneDevice(const char* name) {
    const SANE_Status s = sane_open(name, &handle_);
    if (s != SANE_STATUS_GOOD) throw ESaneError(std::string("cannot open ") + name, s);
  }
  // Cancelling before closing stops a scan that is still in progress when an exception leaves
  // ScanToFile.
  ~TSaneDevice() {
    sane_cancel(handle_);
    sane_close(handle_);
  }
  TSaneDevice(const TSaneDevice&) = delete;
  TSaneDevice& operator=(const TSaneDevice&) = delete;
  SANE_Handle Handle() const { return handle_; }

 private:
  SANE_Handle handle_ = nullptr;
};

// The returned pointers belong to the library and stay usable only while the TSaneSession that
// listed them is alive. An empty list or a failed call gives an empty vector.
std::vector<const SANE_Device*> Devices() {
  const SANE_Device** list = nullptr;
  std::vector<const SANE_Device*> out;
  if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list) return out;
  for (int i = 0; list[i]; ++i) out.push_back(list[i]);
  return out;
}

// Sets one option by name. It throws when the device rejects the value, when the type or text
// cannot be converted, or when no option has that name.
void SetOption(SANE_Handle h, const TScanOption& option) {
  SANE_Int count = 0;
  // Option 0 holds the number of options, so the search starts at 1. If reading it fails, count
  // stays 0 and the option is reported as missing.
  if (sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) count = 0;
  for (SANE_Int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
    if (!d || !d->name || option.first != d->name) continue;
    SANE_Status s = SANE_STATUS_INVAL;
    const std::string& v = option.second;
    switch (d->type) {
      case SANE_TYPE_STRING: {
        // The text and its terminating zero must fit the option's fixed buffer. For a size of 8,
        // at most 7 characters are accepted.
        if (d->size <= 0 || v.size() >= static_cast<size_t>(d->size)) break;
        std::vector<char> buffer(static_cast<size_t>(d->size), '\0');
        std::memcpy(buffer.data(), v.data(), v.size());
        s = sane_control_option(h, i, SANE_ACTION_SET_VALUE, buffer.data(), nullptr);
        break;
      }
      case SANE_TYPE_BOOL: {
        // Any text other than "yes", "true" or "1" sets false.
        SANE_Word b = (v == "yes" || v == "true" || v == "1") ? SANE_TRUE : SANE_FALSE;
        s = sane_control_option(h, i, SANE_ACTION_SET_VALUE, &b, nullptr);
        break;
      }
      case SANE_TYPE_INT:
      case SANE_TYPE_FIXED: {
        // Only single-word options are handled; array options fall through with an invalid status
        // and throw.
        if (d->size != sizeof(SANE_Word)) break;
        // from_chars, not strtod: the process locale may use "," as decimal separator.
        double number = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), number);
        // The whole text must be a number, so "50dpi" is refused rather than read as 50.
        if (ec != std::errc() || end != v.data() + v.size()) break;
        // A fixed value has 16 integer bits, so it must lie strictly between -32768 and 32768
        // before SANE_FIX scales it.
        if (!(number > -32768.0 && number < 32768.0) && d->type == SANE_TYPE_FIXED) break;
        if (!(number > -2147483648.0 && number < 2147483648.0)) break;
        // An integer option truncates toward zero, so "2.9" is sent as 2.
        SANE_Word w = d->type == SANE_TYPE_INT ? static_cast<SANE_Word>(number) : SANE_FIX(number);
        s = sane_control_option(h, i, SANE_ACTION_SET_VALUE, &w, nullptr);
        break;
      }
      default:
        break;
    }
    if (s != SANE_STATUS_GOOD) throw ESaneError("option " + option.first + " = " + v, s);
    return;
  }
  throw ESaneError("the device has no option " + option.first);
}

// One sample of a line as 8 bits.
uint8_t Sample(const std::vector<uint8_t>& line, const SANE_Parameters& p, int index) {
  switch (p.depth) {
    case 1:  // 1 is black
      return (line[static_cast<size_t>(index / 8)] & (0x80 >> (index % 8))) ? 0 : 255;
    case 16: {
      uint16_t v = 0;
      std::memcpy(&v, line.data() + static_cast<size_t>(index) * 2, 2);  // host byte order
      return static_cast<uint8_t>(v >> 8);
    }
    default:
      return line[static_cast<size_t>(index)];
  }
}

// Reads one frame into image (made on the first frame); three-pass frames
// fill one channel each.
void ReadFrame(SANE_Handle h, const SANE_Parameters& p, TScannedImage& image, bool first) {
  // Rejects the frame before any reading if its depth, size or line length is unusable.
  if (p.depth != 1 && p.depth != 8 && p.depth != 16) throw ESaneError("unsupported depth " + std::to_string(p.depth));
  const bool rgb = p.format == SANE_FRAME_RGB;
  const int channels = rgb ? 3 : 1;
  if (p.pixels_per_line <= 0 || p.bytes_per_line <= 0 || p.pixels_per_line > TSaneScanner::kMaxScanPixels)
    throw ESaneError("no picture size");
  // Smallest line length the frame can need, rounded up to whole bytes. For example, 100 pixels of
  // 1-bit RGB give (300 + 7) / 8 = 38, so bytes_per_line must be at least 38.
  const int64_t needed = (int64_t{p.pixels_per_line} * channels * p.depth + 7) / 8;
  if (p.bytes_per_line < needed || p.bytes_per_line > kMaxLineBytes) throw ESaneError("bad line size");
  // Only the first frame sets the width and clears the image. Later frames must match that width
  // and paint into the rows already made.
  if (first) {
    image.Width = p.pixels_per_line;
    image.Height = 0;
    image.Pixels.clear();
  } else if (image.Width != p.pixels_per_line) {
    throw ESaneError("frames of different widths");
  }
  // Bytes from sane_read are gathered here until a whole line is filled. Padding past the needed
  // bytes is never sampled.
  std::vector<uint8_t> line(static_cast<size_t>(p.bytes_per_line));
  size_t filled = 0;
  int row = 0;
  int64_t total = 0;
  std::vector<uint8_t> buffer(64 * 1024);
  for (;;) {
    SANE_Int got = 0;
    const SANE_Status s = sane_read(h, buffer.data(), static_cast<SANE_Int>(buffer.size()), &got);
    if (s == SANE_STATUS_EOF) break;
    if (s != SANE_STATUS_GOOD) throw ESaneError("reading", s);
    total += got;
    // The running total is checked after each read, so a device that never sends EOF is stopped
    // once it passes the limit.
    if (total > TSaneScanner::kMaxScanBytes) throw ESaneError("the picture is too large");
    for (SANE_Int i = 0; i < got; ++i) {
      line[filled++] = buffer[static_cast<size_t>(i)];
      if (filled < line.size()) continue;
      filled = 0;
      // The first frame adds one zeroed row for each line, so its height is however many lines
      // arrive.
      if (first && row >= image.Height) {
        if (static_cast<int64_t>(image.Pixels.size()) + image.Width > TSaneScanner::kMaxScanPixels)
          throw ESaneError("the picture is too large");
        image.Pixels.resize(image.Pixels.size() + static_cast<size_t>(image.Width), 0);
        image.Height = row + 1;
      }
      // Extra lines of a later frame are dropped, but reading goes on until EOF. filled is already
      // reset, so the following lines are dropped too.
      if (row >= image.Height) break;  // a later frame longer than the first
      uint32_t* out = image.Pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(image.Width);
      for (int x = 0; x < image.Width; ++x) {
        if (rgb) {
          out[x] = (uint32_t{Sample(line, p, x * 3)} << 16) | (uint32_t{Sample(line, p, x * 3 + 1)} << 8) |
                   Sample(line, p, x * 3 + 2);
        } else {
          const uint32_t v = Sample(line, p, x);
          switch (p.format) {
            case SANE_FRAME_RED:
              // A separate red, green or blue frame replaces only its own byte and keeps the
              // channels written by the other frames.
              out[x] = (out[x] & 0x00FFFF) | (v << 16);
              break;
            case SANE_FRAME_GREEN:
              out[x] = (out[x] & 0xFF00FF) | (v << 8);
              break;
            case SANE_FRAME_BLUE:
              out[x] = (out[x] & 0xFFFF00) | v;
              break;
            default:
              // Gray samples are copied into all three channels.
              out[x] = (v << 16) | (v << 8) | v;
          }
        }
      }
      ++row;
    }
  }
}

}  // namespace

// Rows are padded to four bytes. A width of 5 gives 15 bytes, padded to 16. The 54 bytes are the
// 14-byte file header plus the 40-byte info header.
std::string EncodeBmp24(const TScannedImage& image) {
  const uint32_t rowBytes = (static_cast<uint32_t>(image.Width) * 3 + 3) & ~3u;
  const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(image.Height);
  std::string out;
  out.reserve(54 + pixelBytes);
  auto u16 = [&](uint32_t v) { classlib::AppendLE(out, v, 2); };
  auto u32 = [&](uint32_t v) { classlib::AppendLE(out, v, 4); };
  out += "BM";
  u32(54 + pixelBytes);
  u32(0);
  u32(54);
  u32(40);
  u32(static_cast<uint32_t>(image.Width));
  u32(static_cast<uint32_t>(image.Height));  // bottom-up
  u16(1);
  u16(24);
  u32(0);
  u32(pixelBytes);
  u32(2835);  // 72 dpi
  u32(2835);
  u32(0);
  u32(0);
  // A positive height means the file stores rows bottom-up, so the last image row is written
  // first, each pixel as blue, green, red.
  for (int32_t y = image.Height - 1; y >= 0; --y) {
    const uint32_t* row = image.Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.Width);
    for (int32_t x = 0; x < image.Width; ++x) {
      out.push_back(static_cast<char>(row[x] & 0xFF));
      out.push_back(static_cast<char>((row[x] >> 8) & 0xFF));
      out.push_back(static_cast<char>((row[x] >> 16) & 0xFF));
    }
    out.append(rowBytes - static_cast<uint32_t>(image.Width) * 3, '\0');
  }
  return out;
}

// Each check starts and ends its own library session.
bool TSaneScanner::Available() {
  TSaneSession session;
  return session.Ok() && !Devices().empty();
}

bool TSaneScanner::ScanToFile(const std::filesystem::path& file) {
  TSaneSession session;
  if (!session.Ok()) return false;
  const std::vector<const SANE_Device*> devices = Devices();
  // No device or no picker gives false without a message.
  if (devices.empty() || !picker_) return false;
  TPickRequest request;
  request.Caption = PictureMsg::kSelectSource;
  for (const SANE_Device* d : devices)
    request.Entries.push_back(std::string(d->vendor ? d->vendor : "") + " " + (d->model ? d->model : "") + " (" +
                              d->name + ")");
  const std::optional<size_t> picked = picker_->PickOne(request);
  // A cancelled pick, or an index outside the list, gives false.
  if (!picked || *picked >= devices.size()) return false;
  try {
    // The device is declared inside the try, so it closes before the session ends and before a
    // caught error is shown.
    TSaneDevice device(devices[*picked]->name);
    for (const TScanOption& option : options_) SetOption(device.Handle(), option);
    TScannedImage image;
    bool first = true;
    for (;;) {
      SANE_Status s = sane_start(device.Handle());
      // A scan cancelled at the device gives false without an error box.
      if (s == SANE_STATUS_CANCELLED) return false;
      if (s != SANE_STATUS_GOOD) throw ESaneError("starting", s);
      SANE_Parameters p{};
      s = sane_get_parameters(device.Handle(), &p);
      if (s != SANE_STATUS_GOOD) throw ESaneError("reading the parameters", s);
      ReadFrame(device.Handle(), p, image, first);
      first = false;
      if (p.last_frame) break;
    }
    if (image.Width <= 0 || image.Height <= 0) throw ESaneError("the device sent no picture");
    // The file is written only after every frame has been read, and only once the image has a
    // size. Exceptions other than ESaneError are not caught here and reach the caller.
    classlib::SaveFileAtomically(file, EncodeBmp24(image));
    return true;
  } catch (const ESaneError& e) {
    if (prompter_) prompter_->Error(e.what());
    return false;
  }
}
