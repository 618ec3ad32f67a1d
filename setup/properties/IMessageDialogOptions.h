// What a message dialog shows: title, message, kind, button labels and the default
// answer. Implementations belong to the user interface; the properties layer only
// carries the provider, so the interface lives here, below both.
#pragma once

#include <string>
#include <vector>

/// The kind of a message dialog. Kept an int: a value outside 0..3 is carried as given
/// and counts as unrecognised where a dialog is shown.
typedef int MessageDialogType;

namespace MessageDialogTypes
{
constexpr MessageDialogType Information = 0;
constexpr MessageDialogType Warning = 1;
constexpr MessageDialogType Error = 2;
/// The kind of new options; shown like Information.
constexpr MessageDialogType Default = 3;
} // namespace MessageDialogTypes

/// The contents of one message dialog. The getters return copies.
///
/// No virtual destructor: always destroyed through the concrete type its shared
/// pointer was made with.
class IMessageDialogOptions
{
  public:
    virtual std::wstring GetTitle() const = 0;
    virtual std::wstring GetMessage() const = 0;
    virtual MessageDialogType GetType() const = 0;
    /// The button labels in display order.
    virtual std::vector<std::wstring> GetValues() const = 0;
    /// The answer when nothing is shown, and the default button of a shown box.
    virtual int GetDefaultValue() const = 0;

  protected:
    IMessageDialogOptions() = default;
    IMessageDialogOptions(const IMessageDialogOptions&) = default;
    IMessageDialogOptions& operator=(const IMessageDialogOptions&) = default;
    ~IMessageDialogOptions() = default;
};
