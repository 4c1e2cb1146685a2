#pragma once

#include "base/ISerializable.h"
#include "engine/CCompute.h"
#include "engine/CompiledExpression.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace solvane {

// One element of an expression's token list.
struct ScenarioToken {
    int kind = 0;  // 1 value, 2 operator
    CVariant* value = nullptr;  // not owned: a variable or a temporary
    int op = 0;  // operator code, 0 for a value
};

// The engine's variable store: the main table, the stack of local scopes of calls and macros,
// and the expression evaluator. Names carry their lifetime: "s." system, "g." global,
// "t." temporary, anything else belongs to the slot save.
class CSolvaneVariables : public CCompute, public ISerializable {
public:
    CSolvaneVariables() = default;
    ~CSolvaneVariables() override = default;

    // Reads look in the innermost local scope first, then in the main table.
    CVariant* Find(const std::string& name) override;
    std::int32_t GetInt(const std::string& name) override;
    std::string GetString(const std::string& name) override;
    // Writes always go to the main table; an equal value writes nothing.
    bool SetInt(const std::string& name, std::int32_t number) override;
    bool SetString(const std::string& name, const std::string& text) override;
    // Erases in the main table; an empty name erases everything but the "s." variables.
    void Erase(const std::string& name) override { EraseNonSystem(name); }
    virtual void EraseNonSystem(const std::string& name);
    // Erases every main-table variable that is neither "g." nor "s.".
    virtual void EraseGameVariables();

    CSolvaneVariables* GetLocalScope();
    // Opens a new, empty innermost scope (a call) and returns it.
    CSolvaneVariables* PushLocalScope();
    // Closes the innermost scope; nothing when none is open.
    void PopLocalScope();
    std::size_t GetLocalScopeCount() const { return m_localScopes.size(); }

    void GetAllAsStrings(std::map<std::string, std::string>& out);

    // The slot part: quote characters (tag 1), the variables of no save group (tag 2) and the
    // local scopes, outermost first (tag 3). Loading erases the game variables first.
    void Save(CSerializer& archive) const override;
    void Load(CSerializer& archive) override;
    // The variables whose names begin with the prefix ("g.", "s.") as a map under the tag.
    // A load's variables, read into a store of their own and checked first, replace the game
    // variables and the local scopes; "g.", "s." and "t." variables that from lacks stay.
    void TakeGameState(CSolvaneVariables& from);
    void SaveWithPrefix(CSerializer& archive, std::uint32_t tag, const std::string& prefix) const;
    void LoadWithPrefix(CSerializer& archive, std::uint32_t tag);

    bool GetGlobalsChanged() const { return m_globalsChanged; }
    void SetGlobalsChanged(bool changed) { m_globalsChanged = changed; }

    // Sets the variable to the last-write time of a file of the save folder, formatted by the
    // pattern (yyyy/yy, MM/M, dd/d, hh/h, mm/m, ss/s; empty: "yyyy/MM/dd hh:mm:ss"). True, and
    // nothing written, when the time cannot be read or the name leaves the save folder.
    bool FormatFileTime(const std::string& name, const std::string& file, const std::string& pattern);

    // The longest text a value may hold. Doubling a text in a loop would otherwise grow until
    // the allocation fails; a script's values of many megabytes are already a fault of the script.
    static constexpr std::size_t kMaxValueBytes = std::size_t{64} << 20;
    // The last evaluation failed because a text would have grown past kMaxValueBytes.
    bool WasValueTooLong() const { return m_valueTooLong; }

    // Evaluates an expression; the empty text when it cannot be evaluated.
    std::string Evaluate(const std::string& text);
    // The same with the text read once beforehand, under this store's encoding and quotes.
    std::string Evaluate(const CompiledExpression& expression);
    std::shared_ptr<const CompiledExpression> Compile(const std::string& text) const;

    // Operator codes.
    static constexpr int kMultiply = 4, kDivide = 8, kRemainder = 16, kAdd = 32, kSubtract = 64, kLess = 512,
                         kGreater = 1024, kLessEqual = 2048, kGreaterEqual = 4096, kEqual = 8192, kNotEqual = 16384,
                         kAnd = 262144, kOr = 524288;
    // The code of the operator that begins at the position, 0 for none.
    static int OperatorCode(const char* position);

protected:
    CVariant* Run(const CompiledExpression::Program& program);
    CVariant* NewTempInt(std::int32_t number);
    CVariant* NewTempString(std::string text);
    CVariant* FindOrCreate(const std::string& name);

private:
    CVariant* Reduce(ScenarioToken* tokens, std::size_t count);
    CVariant* Apply(int op, CVariant& left, CVariant& right);

    std::deque<std::unique_ptr<CSolvaneVariables>> m_localScopes;
    // Closed scopes kept empty for the next calls, so that a call does not make its store anew.
    std::vector<std::unique_ptr<CSolvaneVariables>> m_spareScopes;
    // The reading settings the store was made with: a scope whose quotes or encoding were changed
    // is not kept for reuse.
    std::uint64_t m_freshSettings = GetReadingSettings();
    bool m_globalsChanged = false;
    bool m_evaluationFailed = false;
    bool m_valueTooLong = false;
};

}  // namespace solvane
