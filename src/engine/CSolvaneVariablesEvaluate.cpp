// The expression evaluator of CSolvaneVariables.
#include "engine/CSolvaneVariables.h"

#include <boost/container/small_vector.hpp>

#include <climits>
#include <utility>
#include <vector>

namespace solvane {

namespace {

constexpr int kValueToken = 1;
constexpr int kOperatorToken = 2;
// Parentheses nest at most this deep; deeper text fails instead of exhausting the stack.
constexpr int kMaxDepth = 100;

using TokenList = boost::container::small_vector<ScenarioToken, 16>;

bool IsExpressionBlank(char c)
{
    // Only these four count as blanks between tokens; any other byte starts or continues a token.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexValue(char c)
{
    // Returns -1 for any non-hex character, which ends the reader's hex loop.
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int PassOf(int op)
{
    // Gives the precedence level Reduce runs in, lowest first: 1 for * / %, 2 for + -, 3 for the
    // ordering comparisons, 4 for == !=, 5 for &&, 6 for ||. Any other code also lands in 3.
    switch (op) {
    case CSolvaneVariables::kMultiply:
    case CSolvaneVariables::kDivide:
    case CSolvaneVariables::kRemainder: return 1;
    case CSolvaneVariables::kAdd:
    case CSolvaneVariables::kSubtract: return 2;
    case CSolvaneVariables::kEqual:
    case CSolvaneVariables::kNotEqual: return 4;
    case CSolvaneVariables::kAnd: return 5;
    case CSolvaneVariables::kOr: return 6;
    default: return 3;
    }
}

// Appends the whole character at p to out, never reading past the end of the text.
void TakeCharacter(const char*& p, std::string& out, Encoding encoding)
{
    // If the text ends inside a multibyte character, the bytes taken so far are kept.
    const std::size_t length = CharacterLength(static_cast<unsigned char>(*p), encoding);
    out.push_back(*p++);
    for (std::size_t i = 1; i < length && *p != '\0'; ++i)
        out.push_back(*p++);
}

std::int32_t Wrap(std::int64_t value)
{
    // Keeps the low 32 bits as two's complement: 2147483647 + 1 is 2147483648 in 64 bits and
    // becomes -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

}  // namespace

int CSolvaneVariables::OperatorCode(const char* p)
{
    const char first = p[0];
    // Returns before p[1] is read when at the end of the text.
    if (first == '\0')
        return 0;
    // Two-character forms are checked first. A second character of '&', '|' or '=' after any other
    // first character yields 0, so "+=" or "<&" is no operator, and a lone '&', '|', '=' or '!' is
    // none either.
    switch (p[1]) {
    case '&': return first == '&' ? kAnd : 0;
    case '|': return first == '|' ? kOr : 0;
    case '=':
        switch (first) {
        case '!': return kNotEqual;
        case '<': return kLessEqual;
        case '=': return kEqual;
        case '>': return kGreaterEqual;
        default: return 0;
        }
    default: break;
    }
    switch (first) {
    case '%': return kRemainder;
    case '*': return kMultiply;
    case '+': return kAdd;
    case '-': return kSubtract;
    case '/': return kDivide;
    case '<': return kLess;
    case '>': return kGreater;
    default: return 0;
    }
}

CVariant* CSolvaneVariables::NewTempInt(std::int32_t number)
{
    // Temporaries last until ReleaseTemporaries, which Evaluate calls after converting its result.
    CVariant* v = NewTemporary();
    v->SetInt(number);
    return v;
}

CVariant* CSolvaneVariables::NewTempString(std::string text)
{
    CVariant* v = NewTemporary();
    v->SetString(std::move(text));
    return v;
}

CVariant* CSolvaneVariables::FindOrCreate(const std::string& name)
{
    // A missing name is created in the main table as 0 through SetInt, which raises
    // m_globalsChanged for a "g." name. Evaluating any name therefore yields a variable.
    if (CVariant* v = Find(name))
        return v;
    SetInt(name, 0);
    return Find(name);
}

namespace {

using Step = CompiledExpression::Step;
using StepKind = CompiledExpression::StepKind;

// Reads one level of the text (up to its ')' or the end) into steps, deciding from the kinds of
// the tokens the evaluator will hold what it will do. True when the level fails whatever the
// values: the steps end with that failure and nothing after it is read.
class ExpressionReader {
public:
    ExpressionReader(Encoding encoding, const CompiledExpression::QuoteTable& quotes)
        : m_encoding(encoding), m_quotes(quotes)
    {
    }

    bool ReadLevel(const char*& p, int depth, CompiledExpression::Program& out)
    {
        // Each nested parenthesis adds one to depth, so the 101st nested '(' fails.
        if (depth > kMaxDepth) {
            out.push_back(Fail());
            return true;
        }
        // Kind and operator of each token the evaluator will hold, in step with out.
        std::vector<std::pair<int, int>> tokens;
        const auto fail = [&out] {
            out.push_back(Fail());
            return true;
        };
        // True when the last held token is a value, so another value here would stand beside it
        // with no operator.
        const auto valueBefore = [&] { return !tokens.empty() && tokens.back().first == kValueToken; };

        for (;;) {
            const char c = *p;
            if (c == '\0')
                break;
            if (IsExpressionBlank(c)) {
                ++p;
                continue;
            }
            if (IsDigit(c)) {
                // strtol over 32 bits: values beyond the range stop at INT_MAX.
                std::int64_t value = 0;
                // "0x" with no digits reads 0. Because of the INT_MAX clamp, "-2147483648" reads
                // as -2147483647.
                if (c == '0' && (p[1] == 'x' || p[1] == 'X')) {
                    p += 2;
                    for (int d; (d = HexValue(*p)) >= 0; ++p)
                        value = std::min<std::int64_t>(value * 16 + d, INT_MAX);
                } else {
                    for (; IsDigit(*p); ++p)
                        value = std::min<std::int64_t>(value * 10 + (*p - '0'), INT_MAX);
                }
                if (!tokens.empty()) {
                    // A number right after a value, as in "3 4", fails.
                    if (tokens.back().first != kOperatorToken)
                        return fail();
                    // The operator is a sign when it opens the list or follows another operator:
                    // in "-5" and "3 - -5" the '-' before 5 is a sign, and in "3 -5" it is a
                    // subtraction. A sign other than + or -, as "* 5" at the start, fails.
                    if (tokens.size() == 1 || tokens[tokens.size() - 2].first == kOperatorToken) {
                        // A sign: it binds to the number, and its operator token never runs.
                        const int sign = tokens.back().second;
                        if (sign == CSolvaneVariables::kSubtract)
                            value = -value;
                        else if (sign != CSolvaneVariables::kAdd)
                            return fail();
                        // The sign's operator is removed from both lists so they stay in step.
                        tokens.pop_back();
                        out.pop_back();
                    }
                }
                Step step;
                step.kind = StepKind::Number;
                // The narrowing is exact, since value lies within plus or minus INT_MAX.
                step.number = static_cast<std::int32_t>(value);
                Push(out, tokens, std::move(step), kValueToken);
                continue;
            }
            if (IsQuote(c)) {
                // Inside quotes a backslash takes the next character literally, even a quote. Any
                // quote character of the table closes the text, not only the one that opened it.
                ++p;
                std::string text;
                bool closed = false;
                while (*p != '\0') {
                    if (IsQuote(*p)) {
                        ++p;
                        closed = true;
                        break;
                    }
                    // A backslash at the very end leaves the text unclosed.
                    if (*p == '\\' && *++p == '\0')
                        break;
                    TakeCharacter(p, text, m_encoding);
                }
                // An unclosed text produces no step and is dropped, and reading then ends at the
                // end of the text.
                if (closed) {
                    // A text right after a value fails.
                    if (valueBefore())
                        return fail();
                    Step step;
                    step.kind = StepKind::Text;
                    step.text = std::move(text);
                    Push(out, tokens, std::move(step), kValueToken);
                }
                continue;
            }
            if (const int op = CSolvaneVariables::OperatorCode(p)) {
                // Skips both characters of a two-character operator; since OperatorCode returned
                // nonzero, a second '&', '|' or '=' belongs to it.
                p += (p[1] == '&' || p[1] == '|' || p[1] == '=') ? 2 : 1;
                Step step;
                step.kind = StepKind::Operator;
                step.op = op;
                Push(out, tokens, std::move(step), kOperatorToken, op);
                continue;
            }
            if (c == '(') {
                // A '(' right after a value, as in "3(1)", fails; directly after name characters
                // it is spliced into the name by the name loop instead.
                if (valueBefore())
                    return fail();
                ++p;
                auto inner = std::make_shared<CompiledExpression::Program>();
                const bool failed = ReadLevel(p, depth + 1, *inner);
                Step step;
                step.kind = StepKind::Group;
                step.group = std::move(inner);
                Push(out, tokens, std::move(step), kValueToken);
                // The group's program already ends with its Fail step, so this level stops reading
                // too.
                if (failed)
                    return true;
                continue;
            }
            if (c == ')') {
                // Ends this level. At the outermost level a stray ')' ends the whole read, so
                // "1)+2" evaluates as 1.
                ++p;
                break;
            }

            // A name, with the values of parentheses spliced into it: list(i) reads list3.
            Step step;
            // Anything else starts a name, which runs until a blank, an operator, a ')' or the
            // end, so a lone '!' or '=' becomes part of a name.
            step.kind = StepKind::Name;
            std::string name;
            bool levelEnds = false;
            for (;;) {
                const char d = *p;
                if (d == '\0' || IsExpressionBlank(d) || CSolvaneVariables::OperatorCode(p) != 0)
                    break;
                if (d == ')') {
                    ++p;
                    levelEnds = true;
                    break;
                }
                if (d == '(') {
                    // "list(i)" becomes the parts "list", the group, and the empty text the loop
                    // adds at the end; the group's value is spliced in at run time.
                    step.parts.push_back({std::move(name), nullptr});
                    name.clear();
                    ++p;
                    auto inner = std::make_shared<CompiledExpression::Program>();
                    const bool failed = ReadLevel(p, depth + 1, *inner);
                    step.parts.push_back({std::string(), std::move(inner)});
                    if (failed) {
                        // The step is kept so its parts run, and the failing group itself ends in
                        // Fail.
                        out.push_back(std::move(step));
                        return true;
                    }
                    continue;
                }
                if (IsQuote(d)) {
                    // A quote inside a name fails, but only after the parts read so far have run.
                    step.failAfterParts = true;
                    out.push_back(std::move(step));
                    return true;
                }
                TakeCharacter(p, name, m_encoding);
            }
            // A name right after a value, as in "3 x", fails; failAfterParts lets its spliced
            // groups run first.
            if (valueBefore()) {
                step.failAfterParts = true;
                out.push_back(std::move(step));
                return true;
            }
            step.parts.push_back({std::move(name), nullptr});
            Push(out, tokens, std::move(step), kValueToken);
            // A ')' that ended the name also ends this level.
            if (levelEnds)
                break;
        }
        return false;
    }

private:
    static Step Fail()
    {
        Step step;
        step.kind = StepKind::Fail;
        return step;
    }

    static void Push(CompiledExpression::Program& out, std::vector<std::pair<int, int>>& tokens, Step step, int kind,
                     int op = 0)
    {
        out.push_back(std::move(step));
        tokens.emplace_back(kind, op);
    }

    bool IsQuote(char c) const { return m_quotes[static_cast<unsigned char>(c)]; }

    Encoding m_encoding;
    const CompiledExpression::QuoteTable& m_quotes;
};

}  // namespace

std::shared_ptr<const CompiledExpression> CompiledExpression::Compile(const std::string& text, Encoding encoding,
                                                                      const QuoteTable& quotes, std::uint64_t settings)
{
    auto compiled = std::make_shared<CompiledExpression>();
    compiled->settings = settings;
    const char* position = text.c_str();
    // The returned bool is ignored, because a failing level is already a Fail step in the program
    // and is reported when it runs.
    ExpressionReader(encoding, quotes).ReadLevel(position, 0, compiled->program);
    return compiled;
}

std::shared_ptr<const CompiledExpression> CSolvaneVariables::Compile(const std::string& text) const
{
    return CompiledExpression::Compile(text, GetEncoding(), GetQuoteTable(), GetReadingSettings());
}

std::string CSolvaneVariables::Evaluate(const std::string& text)
{
    // Compiles anew on every call; to evaluate the same text repeatedly, keep the result of
    // Compile.
    return Evaluate(*Compile(text));
}

std::string CSolvaneVariables::Evaluate(const CompiledExpression& expression)
{
    // Reset so that each evaluation reports only its own failure.
    m_evaluationFailed = false;
    m_valueTooLong = false;
    CVariant* result = Run(expression.program);
    std::string out;
    // Converted before ReleaseTemporaries, because result may point to a temporary.
    if (result && !m_evaluationFailed)
        out = result->ToString();
    ReleaseTemporaries();
    return out;
}

CVariant* CSolvaneVariables::Run(const CompiledExpression::Program& program)
{
    TokenList tokens;
    for (const Step& step : program) {
        switch (step.kind) {
        // Each run makes fresh temporaries for its literals, so a compiled program can run again.
        case StepKind::Number: tokens.push_back({kValueToken, NewTempInt(step.number), 0}); break;
        case StepKind::Text: tokens.push_back({kValueToken, NewTempString(step.text), 0}); break;
        case StepKind::Operator: tokens.push_back({kOperatorToken, nullptr, step.op}); break;
        case StepKind::Group: {
            // A group that yields nothing without failing, as "()", pushes a null value, which
            // Reduce then fails on.
            CVariant* inner = Run(*step.group);
            if (m_evaluationFailed)
                return nullptr;
            tokens.push_back({kValueToken, inner, 0});
            break;
        }
        case StepKind::Name: {
            // A plain name is looked up as written, without building it anew.
            if (step.parts.size() == 1 && !step.parts[0].group && !step.failAfterParts) {
                tokens.push_back({kValueToken, FindOrCreate(step.parts[0].text), 0});
                break;
            }
            std::string name;
            for (const CompiledExpression::NamePart& part : step.parts) {
                if (!part.group) {
                    name += part.text;
                    continue;
                }
                CVariant* inner = Run(*part.group);
                // Unlike a bare group, an empty result fails at once here, because the name cannot
                // be built without it.
                if (m_evaluationFailed || inner == nullptr) {
                    m_evaluationFailed = true;
                    return nullptr;
                }
                name += inner->ToString();
            }
            if (step.failAfterParts) {
                m_evaluationFailed = true;
                return nullptr;
            }
            tokens.push_back({kValueToken, FindOrCreate(name), 0});
            break;
        }
        case StepKind::Fail: m_evaluationFailed = true; return nullptr;
        }
    }
    return Reduce(tokens.data(), tokens.size());
}

CVariant* CSolvaneVariables::Reduce(ScenarioToken* tokens, std::size_t count)
{
    // An empty list, from empty text or "()", yields null without marking a failure, so Evaluate
    // returns the empty text.
    if (count == 0)
        return nullptr;
    for (std::size_t i = 0; i < count; ++i)
        if (tokens[i].kind == kValueToken && tokens[i].value == nullptr) {
            m_evaluationFailed = true;
            return nullptr;
        }
    // A pass without operators of its level would only copy the list.
    unsigned passes = 0;
    // For "1+2*3" bits 1 and 2 are set, so only two passes run.
    for (std::size_t i = 0; i < count; ++i)
        if (tokens[i].kind == kOperatorToken)
            passes |= 1u << PassOf(tokens[i].op);
    for (int pass = 1; pass <= 6; ++pass) {
        if ((passes & (1u << pass)) == 0)
            continue;
        // Left to right; each result replaces its left operand, compacting the list in place.
        std::size_t out = 0;
        // Tracing "1+2*3": pass 1 copies 1, + and 2, applies 2*3 into slot 2 and skips the 3,
        // leaving [1,+,6]; pass 2 leaves [7]. Working left to right keeps "8-3-2" at 3.
        for (std::size_t i = 0; i < count; ++i) {
            const ScenarioToken& t = tokens[i];
            // In pass 2 a leading + or - (out == 0) is copied through rather than applied. It then
            // stays first, so "-x" gives null without a failure.
            if (t.kind != kOperatorToken || PassOf(t.op) != pass || (pass == 2 && out == 0)) {
                tokens[out++] = t;
                continue;
            }
            // An operator with no value on one side, as in "1+" or "x < < y", fails.
            if (out == 0 || tokens[out - 1].kind != kValueToken || i + 1 >= count ||
                tokens[i + 1].kind != kValueToken) {
                m_evaluationFailed = true;
                return nullptr;
            }
            // Each result is a new temporary, which takes the left operand's slot.
            CVariant* result = Apply(t.op, *tokens[out - 1].value, *tokens[i + 1].value);
            if (result == nullptr) {
                m_evaluationFailed = true;
                return nullptr;
            }
            tokens[out - 1].value = result;
            ++i;
        }
        count = out;
    }
    // Normally a single value remains here.
    return tokens[0].kind == kValueToken ? tokens[0].value : nullptr;
}

CVariant* CSolvaneVariables::Apply(int op, CVariant& left, CVariant& right)
{
    switch (op) {
    case kAdd:
        // Two numeric operands add with 32-bit wrap; otherwise their texts are concatenated.
        if (left.IsNumeric() && right.IsNumeric())
            return NewTempInt(Wrap(std::int64_t{left.ToInt()} + right.ToInt()));
        // The length is checked before the text is built, so an oversize concatenation fails and
        // sets m_valueTooLong.
        if (left.ToString().size() + right.ToString().size() > kMaxValueBytes) {
            m_valueTooLong = true;
            return nullptr;
        }
        return NewTempString(left.ToString() + right.ToString());
    case kEqual:
    case kNotEqual: {
        // Compared as integers unless either side is a string, and then as text.
        const bool equal = (!left.IsString() && !right.IsString()) ? left.ToInt() == right.ToInt()
                                                                   : left.ToString() == right.ToString();
        return NewTempInt((op == kEqual) == equal ? 1 : 0);
    }
    default: break;
    }
    // All remaining operators work on the ToInt values.
    const std::int32_t l = left.ToInt();
    const std::int32_t r = right.ToInt();
    switch (op) {
    case kMultiply: return NewTempInt(Wrap(std::int64_t{l} * r));
    case kDivide:
        // Division or remainder by zero fails the evaluation. Both truncate toward zero: -7 / 2 is
        // -3 and -7 % 2 is -1.
        if (r == 0)
            return nullptr;
        // INT_MIN / -1 wraps to INT_MIN instead of trapping.
        return NewTempInt(r == -1 ? Wrap(-std::int64_t{l}) : l / r);
    case kRemainder:
        if (r == 0)
            return nullptr;
        // Any remainder by -1 is 0, so INT_MIN % -1 is never computed.
        return NewTempInt(r == -1 ? 0 : l % r);
    case kSubtract: return NewTempInt(Wrap(std::int64_t{l} - r));
    // Each comparison yields 1 or 0.
    case kLess: return NewTempInt(l < r);
    case kGreater: return NewTempInt(l > r);
    case kLessEqual: return NewTempInt(l <= r);
    case kGreaterEqual: return NewTempInt(l >= r);
    // There is no short-circuit: both sides were evaluated, and any names created, before Apply.
    case kAnd: return NewTempInt(l != 0 && r != 0);
    case kOr: return NewTempInt(l != 0 || r != 0);
    // An unknown code yields null, which fails the evaluation.
    default: return nullptr;
    }
}

}  // namespace solvane
