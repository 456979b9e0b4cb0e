// The scanner port over SANE: lists the devices, lets the user pick one,
// scans one picture and writes it as a 24-bit bitmap file (the hand-over
// file of the Images page). The device's option values are its own unless
// settings name others.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/pictures/Pictures.h"
#include "catalogue/ports/Ports.h"

// One option by its SANE name and value as text ("Color", "50", "yes").
using TScanOption = std::pair<std::string, std::string>;

// A scanned picture: 0xRRGGBB pixels, rows top to bottom.
struct TScannedImage {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint32_t> Pixels;
};

// The 24-bit uncompressed bitmap file of image.
std::string EncodeBmp24(const TScannedImage& image);

class TSaneScanner : public IScanner {
 public:
  // The most bytes one scan may deliver: a device that announces more, or
  // keeps sending, is stopped.
  static constexpr int64_t kMaxScanBytes = 512LL * 1024 * 1024;
  // The most pixels a scanned picture may have (a bitmap of under 200 MB).
  static constexpr int64_t kMaxScanPixels = 64LL * 1024 * 1024;

  // picker chooses the device ("Select Source"); both outlive the scanner.
  TSaneScanner(IPickList* picker, IPrompter* prompter, std::vector<TScanOption> options = {})
      : picker_(picker), prompter_(prompter), options_(std::move(options)) {}

  // Whether SANE lists any device.
  bool Available() override;
  // Picks the device, scans and writes file atomically. False when there is
  // no device or the user cancelled; a failure of the device is shown and
  // gives false.
  bool ScanToFile(const std::filesystem::path& file) override;

 private:
  IPickList* picker_;
  IPrompter* prompter_;
  std::vector<TScanOption> options_;
};
