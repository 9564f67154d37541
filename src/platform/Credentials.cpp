/*
 * Encrypts stored passwords with a libsodium secret box whose random key lives in a file of its
 * own. Protect creates the key file on first use, while Reveal only reads it. A protected text is
 * the marker followed by base64 of nonce, authentication tag and ciphertext. The folder setting
 * and the cached key are shared state under one mutex. Losing the key file makes protected texts
 * unreadable.
 */
#include "platform/Credentials.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace cred {

const char* const ProtectedMarker = "tvk-sb1:";

namespace {

constexpr const char* KeyFileName = "credential.key";
using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

std::mutex g_mutex;
std::string g_dir;         // set by SetCredentialDir
std::string g_cachedPath;  // key file the cached key came from
Key g_key{};
bool g_haveKey = false;

void InitSodium() {
  // The static runs sodium_init once, even with several threads. It returns 1 when the library is
  // already initialised, so only negative values are failures.
  static const int rc = sodium_init();
  if (rc < 0) throw CredentialError("libsodium cannot be initialised");
}

std::string DefaultDir() {
  // A variable that is set but empty counts as unset, and the next one is tried.
  if (const char* e = std::getenv("TOLVEK_CREDENTIAL_DIR"); e && *e) return e;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/tolvek";
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config/tolvek";
  throw CredentialError("no configuration folder for the credential key");
}

// The caller must hold g_mutex, since g_dir is read here without locking.
std::string DirLocked() { return g_dir.empty() ? DefaultDir() : g_dir; }

void MakeDirs(const std::string& dir) {
  // Starting at 1 skips the root slash: "/a/b" creates "/a" and then "/a/b". Folders that exist
  // already are accepted.
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      throw CredentialError("cannot create the folder " + part + ": " + std::strerror(errno));
  }
}

bool ReadKeyFile(const std::string& path, Key& key) {
  // O_NOFOLLOW makes a symbolic link in the key file's place fail to open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // Only a missing file gives false and lets GetKey create a key; other errors throw, so an
    // unreadable key is not taken for an absent one.
    if (errno == ENOENT) return false;
    throw CredentialError("cannot open the credential key " + path + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw CredentialError("the credential key " + path + " is not a regular file");
  }
  if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);  // nobody else may read it
  size_t got = 0;
  unsigned char extra;
  while (got < key.size()) {
    ssize_t n = ::read(fd, key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // Reading one more byte detects a file longer than the key.
  bool tooLong = got == key.size() && ::read(fd, &extra, 1) > 0;
  ::close(fd);
  if (got != key.size() || tooLong) {
    sodium_memzero(key.data(), key.size());
    throw CredentialError("the credential key " + path + " is damaged");
  }
  return true;
}

void CreateKeyFile(const std::string& dir, const std::string& path, Key& key) {
  MakeDirs(dir);
  // O_EXCL lets just one process create the file; a loser reads the winner's key instead of
  // overwriting it.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (errno == EEXIST && ReadKeyFile(path, key)) return;  // made by someone else meanwhile
    throw CredentialError("cannot create the credential key " + path + ": " + std::strerror(errno));
  }
  randombytes_buf(key.data(), key.size());
  size_t put = 0;
  while (put < key.size()) {
    ssize_t n = ::write(fd, key.data() + put, key.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put += static_cast<size_t>(n);
  }
  // The key must reach the disk before a password is encrypted with it.
  bool ok = put == key.size() && ::fsync(fd) == 0;
  ::close(fd);
  // A partly written file is removed, or later reads would report it as damaged.
  if (!ok) {
    ::unlink(path.c_str());
    sodium_memzero(key.data(), key.size());
    throw CredentialError("cannot write the credential key " + path);
  }
}

// The key; with create false a missing key file gives false.
bool GetKey(Key& out, bool create) {
  InitSodium();
  std::lock_guard<std::mutex> g(g_mutex);
  std::string dir = DirLocked();
  std::string path = dir + "/" + KeyFileName;
  // The path is compared because the default folder comes from the environment and may differ
  // between calls.
  if (!(g_haveKey && g_cachedPath == path)) {
    // Cleared before reading, so an exception below leaves no key marked as valid.
    g_haveKey = false;
    Key k{};
    if (!ReadKeyFile(path, k)) {
      if (!create) return false;
      CreateKeyFile(dir, path, k);
    }
    g_key = k;
    sodium_memzero(k.data(), k.size());
    g_cachedPath = path;
    g_haveKey = true;
  }
  out = g_key;
  return true;
}

}  // namespace

void SetCredentialDir(const std::string& folder) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_dir = folder;
  while (g_dir.size() > 1 && g_dir.back() == '/') g_dir.pop_back();
  // The next use reads the key file again, even if the folder is the same. An empty folder brings
  // back the default.
  g_haveKey = false;
  sodium_memzero(g_key.data(), g_key.size());
}

std::string CredentialDir() {
  std::lock_guard<std::mutex> g(g_mutex);
  return DirLocked();
}

// CredentialDir takes the mutex, which is not recursive, so this must not be called while holding
// it.
std::string KeyFilePath() { return CredentialDir() + "/" + KeyFileName; }

bool IsProtected(std::string_view stored) { return stored.starts_with(ProtectedMarker); }

std::string Protect(std::string_view password) {
  Key key;
  GetKey(key, true);
  // An 8-byte password takes 24 + 16 + 8 = 48 bytes, which become 64 base64 characters.
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
  unsigned char* nonce = box.data();
  // A fresh nonce for each call is required with a reused key; it also makes equal passwords give
  // different texts.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(password.data()), password.size(), nonce,
                        key.data());
  sodium_memzero(key.data(), key.size());
  std::string b64(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length includes the closing NUL, which is cut off here.
  b64.resize(std::strlen(b64.c_str()));
  return ProtectedMarker + b64;
}

std::string ProtectIfPlain(std::string_view stored) {
  return IsProtected(stored) ? std::string(stored) : Protect(stored);
}

bool Reveal(std::string_view stored, std::string& password) {
  // Cleared first, so every false return leaves the password empty.
  password.clear();
  if (!IsProtected(stored)) {
    password.assign(stored);
    return true;
  }
  std::string_view b64 = stored.substr(std::strlen(ProtectedMarker));
  // Room for the largest decoded size: 64 characters get 51 bytes, of which 48 are used.
  std::vector<unsigned char> box(b64.size() / 4 * 3 + 3);
  size_t len = 0;
  if (sodium_base642bin(box.data(), box.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return false;
  Key key;
  try {
    // No key is created here, as a new one could not open an existing box.
    if (!GetKey(key, false)) return false;
  } catch (const CredentialError&) {
    return false;
  }
  const unsigned char* nonce = box.data();
  size_t clen = len - crypto_secretbox_NONCEBYTES;
  std::string plain(clen - crypto_secretbox_MACBYTES, '\0');
  int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                      nonce + crypto_secretbox_NONCEBYTES, clen, nonce, key.data());
  sodium_memzero(key.data(), key.size());
  // Opening fails when the key is different or the box was altered.
  if (rc != 0) {
    sodium_memzero(plain.data(), plain.size());
    return false;
  }
  password = std::move(plain);
  return true;
}

}  // namespace cred
