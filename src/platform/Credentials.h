#pragma once
// Protection at rest of the device passwords kept in RecDevices.
//
// A protected value is the marker "tvk-sb1:" followed by the base64 of a
// 24-byte nonce and the libsodium crypto_secretbox of the password bytes. The
// key is 32 random bytes in the file "credential.key" of the user's own
// configuration folder ($XDG_CONFIG_HOME/tolvek, else ~/.config/tolvek), made
// on first use with mode 0600 in a folder of mode 0700. The folder can be set
// with the environment variable TOLVEK_CREDENTIAL_DIR or SetCredentialDir.
//
// A stored value without the marker is the password itself (databases written
// before protection stay usable).
#include <stdexcept>
#include <string>
#include <string_view>

namespace cred {

class CredentialError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

extern const char* const ProtectedMarker;

// Folder of the key file; an empty text returns to the default.
void SetCredentialDir(const std::string& folder);
std::string CredentialDir();
std::string KeyFilePath();

bool IsProtected(std::string_view stored);
// Throws CredentialError when the key cannot be read or made.
std::string Protect(std::string_view password);
// Protects a value unless it already is protected.
std::string ProtectIfPlain(std::string_view stored);
// The password of a stored value. False (password cleared) when a protected
// value does not decode or authenticate, or the key is unusable.
bool Reveal(std::string_view stored, std::string& password);

}  // namespace cred
