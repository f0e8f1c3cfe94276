// Where in the program a step failed, as the fatal report shows it. Every
// call that can stop the run names its site, and the site's address is
// fixed here: an edit to the code moves no address that an operator may
// have written down for support. The report's segment is the running flow
// (start-up, a dialogue, the quit path) and the site's unit, two hex digits
// each; its offset is the site's own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vortim {

// The flows of the run; a shared step (emptying the scratch file, say) has
// a different place in each flow that runs it.
namespace flow {
inline constexpr std::uint8_t kOutside = 0x10;  // before start-up, or in main
inline constexpr std::uint8_t kStartUp = 0x11;
inline constexpr std::uint8_t kQuit = 0x1A;
inline constexpr std::uint8_t kCreate = 0x31;
inline constexpr std::uint8_t kEdit = 0x32;
inline constexpr std::uint8_t kDelete = 0x33;
inline constexpr std::array<std::uint8_t, 6> kAll = {kOutside, kStartUp, kQuit,
                                                     kCreate,  kEdit,    kDelete};
}  // namespace flow

// Every stopping site: its name, unit and offset. Units group the sites of
// one step of the program (1 the entry, 2 the quit commands, 3 the channels'
// end-of-run close, 4 the scratch file, 5 create, 6 edit, 7 the edit and
// delete pass). A new site takes an address no other site has; an address
// once shipped is never changed or given to another site.
#define VORTIM_STOP_SITES(X)                 \
  X(RunOutOfMemory, 0x01, 0x0064)            \
  X(QuitSort, 0x02, 0x0080)                  \
  X(QuitCopy, 0x02, 0x0081)                  \
  X(QuitOpenDatabase, 0x02, 0x0082)          \
  X(QuitLookForDamage, 0x02, 0x0083)         \
  X(QuitCloseLooked, 0x02, 0x0084)           \
  X(CloseAtEnd, 0x03, 0x01CE)                \
  X(ClearScratchOpen, 0x04, 0x0008)          \
  X(ClearScratchClose, 0x04, 0x0009)         \
  X(AppendScratchOpen, 0x04, 0x0019)         \
  X(AppendScratchCopy, 0x04, 0x001B)         \
  X(AppendLinesOpen, 0x04, 0x0023)           \
  X(AppendLinesCopy, 0x04, 0x0025)           \
  X(CopyBackOpenScratch, 0x04, 0x0029)       \
  X(CopyBackOpenDatabase, 0x04, 0x002A)      \
  X(CopyBackAtEnd, 0x04, 0x002D)             \
  X(CopyBackCopyLines, 0x04, 0x002E)         \
  X(CopyBackRead, 0x04, 0x0032)              \
  X(CopyBackCloseScratch, 0x04, 0x0036)      \
  X(CopyBackCloseDatabase, 0x04, 0x0037)     \
  X(CopyBackMoveScratch, 0x04, 0x0038)       \
  X(CopyBackClearScratchOpen, 0x04, 0x003A)  \
  X(CopyBackClearScratchClose, 0x04, 0x003B) \
  X(CreateCheckAtEndFirst, 0x05, 0x0015)     \
  X(CreateCheckRead, 0x05, 0x0017)           \
  X(CreateCheckAtEnd, 0x05, 0x001D)          \
  X(CreateOpenDatabase, 0x05, 0x002A)        \
  X(CreateLookForDamage, 0x05, 0x002C)       \
  X(CreateCloseDamaged, 0x05, 0x002D)        \
  X(CreateCloseDuplicate, 0x05, 0x003A)      \
  X(CreateHiddenBytes, 0x05, 0x003E)         \
  X(CreateCloseChecked, 0x05, 0x003F)        \
  X(CreateOpenAppend, 0x05, 0x004E)          \
  X(CreateCloseInvalidName, 0x05, 0x0059)    \
  X(CreateWriteRecord, 0x05, 0x006E)         \
  X(CreateCloseAppend, 0x05, 0x006F)         \
  X(PassOpenDatabase, 0x07, 0x0010)          \
  X(PassLookForDamage, 0x07, 0x0013)         \
  X(PassCloseDamaged, 0x07, 0x0014)          \
  X(PassAtEndFirst, 0x07, 0x0024)            \
  X(PassRead, 0x07, 0x002C)                  \
  X(PassCloseScanAbandoned, 0x07, 0x0030)    \
  X(PassCloseScratchAbandoned, 0x07, 0x0031) \
  X(PassAtEnd, 0x07, 0x0038)                 \
  X(PassHiddenBytes, 0x07, 0x003B)           \
  X(PassCloseScanDamaged, 0x07, 0x003D)      \
  X(PassCloseScratchDamaged, 0x07, 0x003E)   \
  X(PassCloseScan, 0x07, 0x0043)             \
  X(PassCloseScratch, 0x07, 0x0044)

enum class Site : std::uint8_t {
#define VORTIM_SITE_NAME(name, unit, offset) name,
  VORTIM_STOP_SITES(VORTIM_SITE_NAME)
#undef VORTIM_SITE_NAME
};

struct SiteAddress {
  Site site;
  std::string_view name;
  std::uint8_t unit;
  std::uint16_t offset;
};

inline constexpr SiteAddress kSiteAddresses[] = {
#define VORTIM_SITE_ADDRESS(name, unit, offset) {Site::name, #name, unit, offset},
    VORTIM_STOP_SITES(VORTIM_SITE_ADDRESS)
#undef VORTIM_SITE_ADDRESS
};

constexpr const SiteAddress& addressOf(Site site) {
  return kSiteAddresses[static_cast<std::size_t>(site)];
}

}  // namespace vortim
