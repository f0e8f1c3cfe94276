/*
 * Draws six random characters; a clash stays possible, so whoever creates the file must do so
 * exclusively and try again.
 */
#include "host/files/unique_name.h"

#include <random>
#include <string_view>

namespace vortim {

std::string uniqueNamePart() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string part;
  for (int i = 0; i < 6; ++i) part += kAlphabet[random() % kAlphabet.size()];
  return part;
}

}  // namespace vortim
