// The profile service's backend of its own: the INI rules of IniText.h over the file layer's reads
// and replaces (ProfileFile.h), on every system the library is built for.
#include "ProfileBackend.h"

#include "FileBytes.h"
#include "IniText.h"
#include "ProfileFile.h"
#include "Utf16Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>

namespace profile::backend {

namespace {

// Hands on the bytes of a file, read piece by piece, as the INI rules take them: a UTF-16LE file's
// converted to code page 1252 without its mark, any other file's as they are.
class TTextFeed {
public:
    // Gives consume the text of the next bytes; true when consume said it needs no more.
    bool Feed(std::string_view bytes, const std::function<bool(std::string_view)>& consume) {
        if (state_ == TState::Head) {
            const std::size_t take = std::min(bytes.size(), MarkSize - head_.size());
            head_.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (head_.size() < MarkSize)
                return false;
            state_ = IsUtf16Le(head_) ? TState::Utf16Le : TState::Plain;
            if (state_ == TState::Plain && consume(head_))
                return true;
        }
        if (state_ == TState::Plain)
            return consume(bytes);
        return consume(decoder_.Feed(bytes));
    }
    // Whether the bytes so far are those of a UTF-16LE file.
    bool Utf16Le() const { return state_ == TState::Utf16Le; }
    // The end of the file: a file shorter than the mark goes as it is.
    void Finish(const std::function<bool(std::string_view)>& consume) {
        if (state_ == TState::Head && !head_.empty())
            consume(head_);
    }

private:
    static constexpr std::size_t MarkSize = 2;
    enum class TState { Head, Plain, Utf16Le };
    TState state_ = TState::Head;
    std::string head_;
    TUtf16LeDecoder decoder_;
};

// Reads the whole regular file at path into text; the result of the read.
TChunkedRead ReadWhole(const std::string& path, std::string& text) {
    try {
        return ReadInChunks(path, [&](std::string_view chunk) {
            text.append(chunk);
            return false;
        });
    } catch (const std::bad_alloc&) {
        return {TChunkedRead::TStatus::Unreadable, std::strerror(ENOMEM)};
    }
}

// The value of key in section of the UTF-16LE file at path, read whole, with the look-alikes the
// platform gives for the characters code page 1252 lacks: the lines are found on the text with "?"
// for those, and only the value's own units are then converted with look-alikes.
TSettingRead LookUpWithLookAlikes(const std::string& path, std::string_view section, std::string_view key) {
    using TStatus = TSettingRead::TStatus;
    std::string bytes;
    const TChunkedRead read = ReadWhole(path, bytes);
    if (read.Status == TChunkedRead::TStatus::Unreadable)
        return {TStatus::Unreadable, {}, read.Reason};
    if (read.Status != TChunkedRead::TStatus::Read)
        return {TStatus::Missing, {}, {}};
    if (!IsUtf16Le(bytes)) {
        // Rewritten meanwhile: read as what it is now.
        const std::optional<std::string_view> value = ReadValue(bytes, section, key);
        if (!value)
            return {TStatus::Missing, {}, {}};
        return {TStatus::Found, std::string(*value), {}};
    }
    const std::string_view units = std::string_view(bytes).substr(2);
    const std::string text = Utf16LeToAnsi(units);
    const std::optional<std::string_view> value = ReadValue(text, section, key);
    if (!value)
        return {TStatus::Missing, {}, {}};
    const std::size_t offset = value->empty() ? 0 : static_cast<std::size_t>(value->data() - text.data());
    return {TStatus::Found, Utf16LeToAnsiLookAlike(units.substr(2 * offset, 2 * value->size())), {}};
}

// The decision for a planned splice: none when the key already reads as the value.
TEditDecision Decided(std::optional<TSplice> splice) {
    if (splice)
        return std::move(*splice);
    return TNoChange{};
}

// A change decided on a file's lines piece by piece, by where its key stands: a UTF-16 file, which
// is converted whole, is left to the edit of the whole bytes.
class TLocatedChange : public TPieceEdit {
public:
    using TDecide = std::function<TEditDecision(const TKeyLocator&)>;
    TLocatedChange(std::string_view section, std::string_view key, TKeyLocator::TGoal goal, TDecide decide)
        : locator_(section, key, goal), decide_(std::move(decide)) {}

    bool Feed(std::string_view lines) override {
        if (first_) {
            first_ = false;
            whole_ = IsUtf16Le(lines) || IsUtf16Be(lines);
            if (whole_)
                return true;
        }
        return locator_.Feed(lines);
    }

    std::optional<TEditDecision> Decide() override {
        if (whole_)
            return std::nullopt;
        return decide_(locator_);
    }

private:
    TKeyLocator locator_;
    TDecide decide_;
    bool first_ = true;
    bool whole_ = false;
};

// Makes the piece edits of a change of key in section.
TPieceEditMaker LocatedChanges(std::string_view section, std::string_view key, TKeyLocator::TGoal goal,
                               TLocatedChange::TDecide decide) {
    return [=] { return std::make_unique<TLocatedChange>(section, key, goal, decide); };
}

// Replaces the file at path under its lock with the change plan decides on for its bytes. A
// UTF-16LE file's text is planned on in code page 1252, and the change made on its units, so that
// it stays UTF-16LE with its mark and every other character stays as it is. A UTF-16BE file, which
// the platform does not read as such, is refused before plan runs.
TWriteResult Replace(const std::string& path, const TEditFunction& plan, const TPieceEditMaker& pieces = {}) {
    using TStatus = TWriteResult::TStatus;
    const TReplaceResult result = ReplaceFile(path, [&](std::string_view current) -> TEditDecision {
        if (IsUtf16Be(current))
            return TRefusal{path + " is a UTF-16 big-endian file, which is not written"};
        if (!IsUtf16Le(current))
            return plan(current);
        TEditDecision decision = plan(Utf16LeToAnsi(current.substr(2)));
        if (const TSplice* splice = std::get_if<TSplice>(&decision))
            return Utf16LeSplice(*splice);
        return decision;
    }, pieces);
    switch (result.Status) {
    case TReplaceResult::TStatus::Written:
        return {TStatus::Saved, {}};
    case TReplaceResult::TStatus::WrittenNotDurable:
        return {TStatus::SavedNotDurable, result.Reason};
    case TReplaceResult::TStatus::Unchanged:
        return {TStatus::Unchanged, {}};
    case TReplaceResult::TStatus::Refused:
        return {TStatus::Refused, result.Reason};
    case TReplaceResult::TStatus::Unreadable:
        return {TStatus::Unreadable, result.Reason};
    case TReplaceResult::TStatus::Failed:
        break;
    }
    return {TStatus::Failed, result.Reason};
}

// Lists names in the whole of the file at path with list, which gives nullopt when what it lists is
// missing.
TNameList ListNames(const std::string& path,
                    const std::function<std::optional<std::vector<std::string>>(std::string_view)>& list) {
    using TStatus = TSettingRead::TStatus;
    // The whole file is needed, and held, since names are listed from all of it.
    try {
        std::string text;
        const TChunkedRead read = ReadWhole(path, text);
        if (read.Status == TChunkedRead::TStatus::Unreadable)
            return {TStatus::Unreadable, {}, read.Reason};
        if (read.Status != TChunkedRead::TStatus::Read)
            return {TStatus::Missing, {}, {}};
        if (IsUtf16Le(text))
            text = Utf16LeToAnsi(std::string_view(text).substr(2));
        std::optional<std::vector<std::string>> names = list(text);
        if (!names)
            return {TStatus::Missing, {}, {}};
        return {TStatus::Found, std::move(*names), {}};
    } catch (const std::bad_alloc&) {
        return {TStatus::Unreadable, {}, std::strerror(ENOMEM)};
    }
}

} // namespace

std::optional<std::string> CheckNames(const std::string&, std::initializer_list<std::string_view>) {
    return std::nullopt;
}

std::optional<TWriteResult> CheckTarget(const std::string&) {
    return std::nullopt;
}

TSettingRead ReadSetting(const std::string& path, std::string_view section, std::string_view key,
                         TReadWay way) {
    using TStatus = TSettingRead::TStatus;
    // The file is read only as far as the key's line, a chunk at a time.
    std::optional<TValueScanner> scanner(std::in_place, section, key);
    std::optional<TTextFeed> feed(std::in_place);
    const auto scan = [&](std::string_view text) { return scanner->Feed(text); };
    bool answered = false;
    const auto consume = [&](std::string_view chunk) {
        answered = feed->Feed(chunk, scan);
        return answered;
    };
    const TChunkedRead read = way == TReadWay::UntilSettled ? ReadInChunksSettled(path, consume, [&] {
        scanner.emplace(section, key);
        feed.emplace();
        answered = false;
    })
                                                            : ReadInChunks(path, consume);
    if (read.Status == TChunkedRead::TStatus::Unreadable)
        return {TStatus::Unreadable, {}, read.Reason};
    if (read.Status != TChunkedRead::TStatus::Read)
        return {TStatus::Missing, {}, {}};
    if (!answered)
        feed->Finish(scan);
    std::optional<std::string> value = scanner->Finish();
    if (!value)
        return {TStatus::Missing, {}, {}};
    // A "?" in a UTF-16LE file's value may stand for a character with a look-alike.
    if (feed->Utf16Le() && value->find('?') != std::string::npos)
        return LookUpWithLookAlikes(path, section, key);
    return {TStatus::Found, std::move(*value), {}};
}

TNameList ListSections(const std::string& path) {
    return ListNames(path, [](std::string_view text) { return std::optional(profile::ListSections(text)); });
}

TNameList ListKeys(const std::string& path, std::string_view section) {
    return ListNames(path, [&](std::string_view text) { return profile::ListKeys(text, section); });
}

TWriteResult Change(const std::string& path, std::string_view section, std::string_view key,
                    const TNewValue& value) {
    constexpr TKeyLocator::TGoal Edit = TKeyLocator::TGoal::Edit;
    if (const std::string_view* fixed = std::get_if<std::string_view>(&value))
        return Replace(
            path, [&](std::string_view current) { return Decided(PlanEdit(current, section, key, *fixed)); },
            LocatedChanges(section, key, Edit,
                           [&](const TKeyLocator& located) { return Decided(located.PlanEdit(*fixed)); }));
    const TValueEdit& edit = *std::get<const TValueEdit*>(value);
    // The new value from the current one, and the change that writes it.
    const auto decide = [&](std::optional<std::string_view> current,
                            const std::function<std::optional<TSplice>(std::string_view)>& plan) -> TEditDecision {
        const std::optional<std::string> edited = edit(current);
        if (!edited)
            return TNoChange{};
        if (std::optional<std::string> refusal = CheckWritable(section, key, *edited))
            return TRefusal{std::move(*refusal)};
        return Decided(plan(*edited));
    };
    return Replace(
        path,
        [&](std::string_view current) {
            return decide(ReadValue(current, section, key),
                          [&](std::string_view edited) { return PlanEdit(current, section, key, edited); });
        },
        LocatedChanges(section, key, Edit, [&](const TKeyLocator& located) {
            return decide(located.Value(), [&](std::string_view edited) { return located.PlanEdit(edited); });
        }));
}

TWriteResult Delete(const std::string& path, std::string_view section, std::optional<std::string_view> key) {
    if (key)
        return Replace(
            path, [&](std::string_view current) { return Decided(PlanKeyDeletion(current, section, *key)); },
            LocatedChanges(section, *key, TKeyLocator::TGoal::Deletion,
                           [](const TKeyLocator& located) { return Decided(located.PlanKeyDeletion()); }));
    return Replace(path,
                   [&](std::string_view current) { return Decided(PlanSectionDeletion(current, section)); });
}

} // namespace profile::backend
