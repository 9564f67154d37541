#pragma once
// Free routines every subsystem calls: time conversion, number and duration
// formatting, tolerant integer parsing, tick count, text clean-up, fixed device
// fields, program version and path, local addresses, the log file, and the
// message, confirmation and input boxes, the file and folder choosers and the
// runner of modal dialogs.
#include <QString>
#include <QStringList>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

// Date-times in memory: days since 1899-12-30 00:00 local time (fraction = time of day).
using TDateTime = double;

// Kind of a message box; selects its icon.
enum TMsgBoxKind : int { mbkNone = 0, mbkInfo = 1, mbkError = 2, mbkSuccess = 3, mbkQuestion = 4 };

int64_t LocalToUnixTime(TDateTime local);
TDateTime UnixTimeToLocal(int64_t seconds);
TDateTime NowLocal();                                  // the current local date-time
std::string IntToStrZero(int32_t value, int32_t digits);
std::string SecondsToHMS(int32_t seconds);
int32_t StrToIntOrZero(std::string_view text);
bool TryTextToInt(std::string_view text, int32_t& value);
// The error of a number conversion; its message reads "'<text>' is not a valid integer value".
class EConvertError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};
// The integer value of text, blanks around it allowed; throws EConvertError for any other text.
int32_t StrToInt(std::string_view text);
// text without the blanks and control characters (bytes up to ' ') at both of its ends. GBK lead
// and trail bytes are all above the space, so no double-byte character is touched.
std::string TrimText(std::string_view text);
uint32_t TickCount();
void Delay(uint32_t milliseconds);                     // user-interface thread only
std::string PhoneToFileText(std::string_view text);
std::string RemoveCR(std::string_view text);
int32_t LastCharPos(char c, std::string_view text);    // 1-based; -1 when absent
std::string GetFileVersionText(const std::string& fileName);
std::string GetModulePath();
int32_t TaskbarHeight();
std::string FixedCharsToStr(const uint8_t* field, size_t n);
int32_t GetLocalIPList(QStringList& list);
// Formats a date-time with Delphi format letters ("yyyy-mm-dd hh:nn:ss": mm month, nn minutes).
std::string FormatDateTime(std::string_view format, TDateTime value);
// Appends one line to AppPath + fileName ("Log.log" when empty). Thread-safe, never throws.
void WriteLog(std::string_view text, std::string_view fileName = {}) noexcept;

// Binds the gettext domain "default" to localeFolder (UTF-8 codeset) and selects it.
void InitTranslation(const std::string& localeFolder);
// Language of the translation catalogue ("zh_CN", "en_US", "C", ...), from the environment.
std::string CurrentLanguage();
// gettext lookup in the domain "default"; a text without an entry comes back unchanged.
QString _(const char* utf8);

// The modal boxes go through one presenter so that tests can script the answers.
struct MsgBoxRequest {
  QString title;
  QString text;
  int icon = 0;            // TMsgBoxKind; other values show no icon
  bool withCancel = false; // OK alone, or OK and Cancel
  QString okCaption;
  QString cancelCaption;
};
struct InputBoxRequest {
  QString caption, prompt, note, value;
};
// The file and folder choosers.
enum class TFileDialogKind : int { Open, Save, Folder };
struct FileDialogRequest {
  TFileDialogKind kind = TFileDialogKind::Open;
  QString caption;
  QString folder;         // where the dialog opens
  QString fileName;       // proposed name (save)
  QString filter;         // Qt filter text, e.g. "Excel (*.xlsx)"; empty: all files
  QString defaultSuffix;  // added to a typed name without one (save)
};
class QDialog;
class IMessagePresenter {
 public:
  virtual ~IMessagePresenter() = default;
  virtual bool Show(const MsgBoxRequest& req) = 0;               // true for OK
  virtual bool Input(const InputBoxRequest& req, QString& value) = 0;
  // True with the chosen path in path; false when the user cancelled.
  virtual bool ChooseFile(const FileDialogRequest& req, QString& path) = 0;
  // Runs a modal dialog that the caller has filled and returns its result
  // (QDialog::Accepted, Rejected or the dialog's own done() code).
  virtual int RunDialog(QDialog& dialog) = 0;
};
// Replaces the presenter (tests install a scripted one); returns the previous one.
std::unique_ptr<IMessagePresenter> SetMessagePresenter(std::unique_ptr<IMessagePresenter> p);

void ShowInfo(const QString& text);
void ShowMsgBox(const QString& caption, const QString& text, int kind);
bool ConfirmBox(const QString& text);
bool ConfirmBoxEx(const QString& caption, const QString& text, const QString& okCaption,
                  const QString& cancelCaption);
bool InputBoxEx(const QString& caption, const QString& prompt, const QString& note, QString& value);
// File and folder choosers through the presenter; an empty text when cancelled.
QString OpenFileDialog(const QString& caption, const QString& folder, const QString& filter);
QString SaveFileDialog(const QString& caption, const QString& folder, const QString& fileName,
                       const QString& filter, const QString& defaultSuffix = QString());
QString ChooseFolderDialog(const QString& caption, const QString& folder);
// Every modal dialog of the program is run through here instead of exec().
int RunModalDialog(QDialog& dialog);

// What escaped an event handler, in the error box "错误" with the error's text (UTF-8; null for
// an error that carries none). The application's default error box.
void ShowHandlerError(const char* what);
// What ShowHandlerError says for an allocation failure (UTF-8).
inline constexpr const char* OutOfMemoryText = "内存不足，操作未完成！";
// Wraps an event handler for connect(): whatever it throws is caught and shown by
// ShowHandlerError, so no exception leaves a slot. Use it where handlers are connected.
template <typename F>
auto Guarded(F fn) {
  return [fn = std::move(fn)](auto&&... args) requires std::invocable<const F&, decltype(args)...> {
    try {
      std::invoke(fn, std::forward<decltype(args)>(args)...);
    } catch (const std::bad_alloc&) {
      ShowHandlerError(OutOfMemoryText);
    } catch (const std::exception& e) {
      ShowHandlerError(e.what());
    } catch (...) {
      ShowHandlerError(nullptr);
    }
  };
}

// Colour button: active = hot colour, enabled, white text; inactive = grey, disabled, silver text.
// The hot colour is the button's "hotColor" property (a QColor), blue when unset.
class QPushButton;
void SetButtonActive(QPushButton* button, bool active);

// Password scrambling of the settings file (key: ScrambleKey).
extern const char* const ScrambleKey;
std::string ScrambleText(std::string_view plain, std::string_view key);
// Throws std::invalid_argument on a pair that is not hexadecimal.
std::string UnscrambleText(std::string_view scrambled, std::string_view key);

// Splits text at separators (see TAwkParser); fewer than three fields gives three empty outputs.
void SplitThree(std::string_view text, std::string_view separators, std::string& first,
                std::string& second, std::string& rest);
