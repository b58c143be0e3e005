#include "driver/library_driver.h"

#include <cstring>
#include <type_traits>
#include <vector>

#include "driver/export_names.h"
#include "driver/kvnapp_abi.h"
#include "driver/shared_library.h"
#include "forms/text_file.h"

namespace kvn {

namespace {

#if defined(_WIN32) && !defined(_WIN64)
// Only 32-bit Windows decorates __stdcall names.
constexpr bool kDecoratedNames = true;
#else
constexpr bool kDecoratedNames = false;
#endif

}  // namespace

struct LibraryDriver::Table {
  abi::Fn_vbapp_Open vbapp_Open = nullptr;
  abi::Fn_vbapp_Close vbapp_Close = nullptr;
  abi::Fn_vbapp_LedOn vbapp_LedOn = nullptr;
  abi::Fn_vbapp_LedOff vbapp_LedOff = nullptr;
  abi::Fn_vbapp_Read vbapp_Read = nullptr;
  abi::Fn_vbapp_Write vbapp_Write = nullptr;
  abi::Fn_vbapp_Test vbapp_Test = nullptr;
  abi::Fn_vbapp_Version vbapp_Version = nullptr;
  abi::Fn_vbapp_CardRangesL vbapp_CardRangesL = nullptr;
  abi::Fn_envReadTemp envReadTemp = nullptr;
  abi::Fn_envWriteTemp envWriteTemp = nullptr;
  abi::Fn_envReadAna envReadAna = nullptr;
  abi::Fn_envReadDig envReadDig = nullptr;
  abi::Fn_envSetDig envSetDig = nullptr;
  abi::Fn_envSetEnables envSetEnables = nullptr;
  abi::Fn_dazEvo dazEvo = nullptr;
};

std::string LibraryDriver::PathIn(const std::string& folder) {
  return JoinPath(NativeSeparators(folder), KVNAPP_LIBRARY_FILE);
}

LibraryDriver::LibraryDriver(std::string path) : path_(std::move(path)) {}

std::optional<std::string> LibraryDriver::load() {
  if (!problem_.empty()) return problem_;
  if (fn_) return std::nullopt;
  const std::string& path = path_;
  std::string error;
  handle_ = OpenLibrary(path, error);
  if (!handle_) {
    problem_ = "The board driver library " + path + " could not be loaded (" + error + ").";
    return problem_;
  }

  auto table = std::make_unique<Table>();
  std::vector<std::string> missing;
  std::vector<std::string> otherShape;
  auto exported = [this](const std::string& name) { return FindSymbol(handle_, name.c_str()); };
  auto bind = [&](auto& slot, const char* name) {
    constexpr int bytes = abi::StackBytes<std::remove_reference_t<decltype(slot)>>::value;
    const ExportMatch match = FindExport(
        name, bytes, kDecoratedNames, [&](const std::string& n) { return exported(n) != nullptr; });
    if (!match.name) {
      if (match.otherBytes) {
        otherShape.push_back(std::string(name) + " takes " + std::to_string(*match.otherBytes) +
                             " bytes of arguments, not " + std::to_string(bytes));
      } else {
        missing.emplace_back(name);
      }
      return;
    }
    void* symbol = exported(*match.name);
    // dlsym/GetProcAddress hand out function addresses as object pointers;
    // copying the bits is the portable way to take them back as functions.
    static_assert(sizeof(slot) == sizeof(symbol));
    std::memcpy(&slot, &symbol, sizeof(slot));
  };
#define KVN_BIND(name) bind(table->name, #name)
  KVN_BIND(vbapp_Open);
  KVN_BIND(vbapp_Close);
  KVN_BIND(vbapp_LedOn);
  KVN_BIND(vbapp_LedOff);
  KVN_BIND(vbapp_Read);
  KVN_BIND(vbapp_Write);
  KVN_BIND(vbapp_Test);
  KVN_BIND(vbapp_Version);
  KVN_BIND(vbapp_CardRangesL);
  KVN_BIND(envReadTemp);
  KVN_BIND(envWriteTemp);
  KVN_BIND(envReadAna);
  KVN_BIND(envReadDig);
  KVN_BIND(envSetDig);
  KVN_BIND(envSetEnables);
  KVN_BIND(dazEvo);
#undef KVN_BIND

  if (!missing.empty() || !otherShape.empty()) {
    auto joined = [](const std::vector<std::string>& parts) {
      std::string text;
      for (const auto& p : parts) text += (text.empty() ? "" : ", ") + p;
      return text;
    };
    problem_ = "The board driver library " + path;
    if (!missing.empty()) problem_ += " has no function " + joined(missing) + ".";
    if (!otherShape.empty())
      problem_ += std::string(missing.empty() ? " has" : " It has") +
                  " functions of another shape, which are not called: " + joined(otherShape) +
                  ".";
    CloseLibrary(handle_);
    handle_ = nullptr;
    return problem_;
  }

  abi::Fn_kvnsim_Simulated marker = nullptr;
  bind(marker, abi::kSimulatedMarker);
  simulated_ = marker != nullptr && marker() != 0;
  fn_ = std::move(table);
  return std::nullopt;
}

LibraryDriver::~LibraryDriver() {
  fn_.reset();
  if (handle_) CloseLibrary(handle_);
}

bool LibraryDriver::loaded() const { return fn_ != nullptr; }

std::int32_t LibraryDriver::vbapp_Open(std::int32_t card) {
  return fn_ ? fn_->vbapp_Open(card) : kDriverDidNotOpen;
}
std::int32_t LibraryDriver::vbapp_Close() { return fn_ ? fn_->vbapp_Close() : 0; }
std::int32_t LibraryDriver::vbapp_LedOn() { return fn_ ? fn_->vbapp_LedOn() : 0; }
std::int32_t LibraryDriver::vbapp_LedOff() { return fn_ ? fn_->vbapp_LedOff() : 0; }
std::int32_t LibraryDriver::vbapp_Read(std::int32_t offset) {
  return fn_ ? fn_->vbapp_Read(offset) : 0;
}
std::int32_t LibraryDriver::vbapp_Write(std::int32_t offset, std::int32_t value) {
  return fn_ ? fn_->vbapp_Write(offset, value) : 0;
}
std::int32_t LibraryDriver::vbapp_Test(std::int32_t value) {
  return fn_ ? fn_->vbapp_Test(value) : 0;
}
std::int32_t LibraryDriver::vbapp_Version() { return fn_ ? fn_->vbapp_Version() : 0; }
std::int32_t LibraryDriver::vbapp_CardRangesL(CardRanges& r) {
  if (!fn_) return 0;
  return fn_->vbapp_CardRangesL(&r.cardAux, &r.ioCount, &r.memCount, r.ioBase.data(),
                                r.ioExtent.data(), r.ioAux.data(), r.memBase.data(),
                                r.memExtent.data(), r.memAux.data());
}
std::int32_t LibraryDriver::envReadTemp(std::int32_t& current, std::int32_t& high,
                                        std::int32_t& low, std::int32_t& fourth,
                                        std::int32_t sensor) {
  return fn_ ? fn_->envReadTemp(&current, &high, &low, &fourth, sensor) : 0;
}
std::int32_t LibraryDriver::envWriteTemp(std::int32_t high, std::int32_t low,
                                         std::int32_t sensor) {
  return fn_ ? fn_->envWriteTemp(high, low, sensor) : 0;
}
std::int32_t LibraryDriver::envReadAna(std::int32_t code) {
  return fn_ ? fn_->envReadAna(code) : 0;
}
std::int32_t LibraryDriver::envReadDig() { return fn_ ? fn_->envReadDig() : 0; }
std::int32_t LibraryDriver::envSetDig(std::int32_t value) {
  return fn_ ? fn_->envSetDig(value) : 0;
}
std::int32_t LibraryDriver::envSetEnables(std::int32_t value) {
  return fn_ ? fn_->envSetEnables(value) : 0;
}
std::int32_t LibraryDriver::dazEvo(std::int32_t value) { return fn_ ? fn_->dazEvo(value) : 0; }

}  // namespace kvn
