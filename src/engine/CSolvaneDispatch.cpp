#include "engine/CSolvane.h"

#include "base/LogLevel.h"
#include "base/MultibyteText.h"
#include "base/TextConversion.h"
#include "engine/CSolvaneVariables.h"
#include "engine/ScriptBlockCache.h"
#include "engine/ScriptLoader.h"
#include "lua/CLua.h"

#include <cassert>
#include <cstdio>
#include <vector>

namespace solvane {

namespace {

constexpr std::size_t kLogFormatBufferSize = 10240;
constexpr std::size_t kDebuggerLogLimit = 1 << 20;

std::string MaskPass(const std::string& key, const std::string& value)
{
    return key == "pass" ? std::string("****") : value;
}

}  // namespace

namespace {

std::size_t LeadingDollars(const std::string& value)
{
    std::size_t dollars = 0;
    while (dollars < value.size() && value[dollars] == '$') {
        ++dollars;
    }
    return dollars;
}

}  // namespace

namespace {

// Equality of the short names and values checked on every dispatch, without a library call.
bool SameText(const std::string& a, const std::string& b)
{
    const std::size_t size = a.size();
    if (size != b.size()) {
        return false;
    }
    const char* p = a.data();
    const char* q = b.data();
    for (std::size_t i = 0; i < size; ++i) {
        if (p[i] != q[i]) {
            return false;
        }
    }
    return true;
}

bool CacheMatches(const CScriptBlockCache& cache, const CScriptBlock& block, std::uint64_t settings)
{
    if (cache.settings != settings) {
        return false;
    }
    std::size_t i = 0;
    for (const auto& [key, value] : block.attributes) {
        if (value.empty() || value[0] != '$') {
            continue;
        }
        if (i == cache.expressions.size() || !SameText(cache.expressions[i].key, key) ||
            !SameText(cache.expressions[i].value, value)) {
            return false;
        }
        ++i;
    }
    return i == cache.expressions.size();
}

}  // namespace

namespace {

CSolvane::TagHandler HandlerOf(CScriptBlockCache& cache, const std::string& name,
                               const std::unordered_map<std::string, CSolvane::TagHandler>& table)
{
    if (cache.table != &table || !SameText(cache.name, name)) {
        const auto bound = table.find(name);
        cache.handler = bound != table.end() ? bound->second : nullptr;
        cache.name = name;
        cache.table = &table;
    }
    return cache.handler;
}

}  // namespace

// The handlers that only read their block (and drop no script while they hold it).
bool CSolvane::ReadsOnly(TagHandler handler)
{
    static constexpr TagHandler kReaders[] = {
        &CSolvane::TagGoto,   &CSolvane::TagCondition, &CSolvane::TagJump,        &CSolvane::TagCall,
        &CSolvane::TagReturn, &CSolvane::TagExit,      &CSolvane::TagNoOperation, &CSolvane::TagVar,
    };
    for (const TagHandler reader : kReaders) {
        if (handler == reader) {
            return true;
        }
    }
    return false;
}

CScriptBlockCache& CacheOf(const CScriptBlock& block, CSolvaneVariables& variables)
{
    if (!block.cache || !CacheMatches(*block.cache, block, variables.GetReadingSettings())) {
        auto cache = std::make_shared<CScriptBlockCache>();
        cache->settings = variables.GetReadingSettings();
        for (const auto& [key, value] : block.attributes) {
            const std::size_t dollars = LeadingDollars(value);
            if (dollars != 0) {
                cache->expressions.push_back({key, value, variables.Compile(value.substr(dollars))});
            }
        }
        block.cache = std::move(cache);
    }
    return *block.cache;
}

const std::vector<CSolvane::TagBinding>& CSolvane::TagBindings()
{
    // The table is a hash map read only by name, so nothing hangs on this order: the groups come
    // in the order their first names have in the list of tags.
    static const std::vector<TagBinding> bindings = [] {
        std::vector<TagBinding> all;
        for (const TagGroup group :
             {FlowTags(),      SystemTags(),     SaveTags(),      NetworkTags(),      SliderTags(), TextTags(),
              TextTweenTags(), FontTags(),       TextRuleTags(),  MessageLayerTags(), ImeTags(),    ModeTags(),
              ExecTags(),      LayerTags(),      LayerFileTags(), LayerEventTags(),   TweenTags(),  AnimeTags(),
              EventTags(),     TransitionTags(), SoundTags(),     VideoTags(),        VarTags()}) {
            all.insert(all.end(), group.begin(), group.end());
        }
        return all;
    }();
    return bindings;
}

void CSolvane::RegisterTags()
{
    for (const auto& [name, handler] : TagBindings()) {
        [[maybe_unused]] const bool added = m_tagTable.emplace(name, handler).second;
        assert(added && "a tag name is bound once");
    }
}

void CSolvane::DispatchTag(CScriptBlock block, bool replay)
{
    if (block.name.empty()) {
        return;
    }
    // Each expression is read once per block: the copy dispatched shares the cache of the block it
    // was copied from. Held here, as the values written leave the copy's attributes apart.
    CacheOf(block, *m_variables);
    const std::shared_ptr<CScriptBlockCache> cache = block.cache;
    DispatchWith(block, *cache, replay);
}

void CSolvane::DispatchStored(const CScriptBlock& stored)
{
    if (stored.name.empty()) {
        return;
    }
    // The script keeps the cache; everything needed from it is taken before any handler or
    // filter runs, which may drop the script.
    CScriptBlockCache& cache = CacheOf(stored, *m_variables);
    if (ReadsOnly(HandlerOf(cache, stored.name, m_tagTable)) && (!m_lua || !m_lua->HasTagFilter())) {
        // A handler that never writes its block and no tag filter (which may run anything).
        if (cache.expressions.empty()) {
            // Nothing to expand: the script's own block serves, as a copy would equal it.
            DispatchWith(const_cast<CScriptBlock&>(stored), cache, false);
            return;
        }
        if (!cache.copyInUse) {
            if (!cache.copy) {
                cache.copy = std::make_unique<CScriptBlock>(stored);
                cache.copy->cache.reset();
            } else {
                // The same keys in the same order: only the expanded values need putting back.
                auto kept = cache.copy->attributes.begin();
                for (const auto& [key, value] : stored.attributes) {
                    if (!value.empty() && value[0] == '$') {
                        kept->second = value;
                    }
                    ++kept;
                }
            }
            cache.copyInUse = true;
            DispatchWith(*cache.copy, cache, false);
            cache.copyInUse = false;
            return;
        }
    }
    if (m_dispatchDepth == m_dispatchCopies.size()) {
        m_dispatchCopies.emplace_back();
    }
    // Assigning into the level's copy reuses its strings and map nodes.
    CScriptBlock& copy = m_dispatchCopies[m_dispatchDepth];
    copy.name = stored.name;
    copy.attributes = stored.attributes;
    copy.file = stored.file;
    copy.line = stored.line;
    struct Level {
        std::size_t& depth;
        explicit Level(std::size_t& d) : depth(d) { ++depth; }
        ~Level() { --depth; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;
    } level(m_dispatchDepth);
    DispatchWith(copy, cache, false);
}

void CSolvane::DispatchWith(CScriptBlock& block, CScriptBlockCache& cache, bool replay)
{
    // The tag table does not change while the engine runs: the handler is found before any
    // filter runs and may drop the block's script.
    const TagHandler handler = HandlerOf(cache, block.name, m_tagTable);
    struct Handling {
        CSolvane& engine;
        CScriptBlockCache* outer;
        std::uint64_t outerScripts;
        Handling(CSolvane& e, CScriptBlockCache& c)
            : engine(e), outer(e.m_dispatchCache), outerScripts(e.m_dispatchScripts)
        {
            engine.m_dispatchCache = &c;
            engine.m_dispatchScripts = engine.m_scriptGeneration;
        }
        ~Handling()
        {
            engine.m_dispatchCache = outer;
            engine.m_dispatchScripts = outerScripts;
        }
        Handling(const Handling&) = delete;
        Handling& operator=(const Handling&) = delete;
    } handling(*this, cache);
    // Built only when it will be written: values may be long.
    const bool tracing = m_debugMode != 0 && m_debugLevel >= LogLevel::Trace && !replay && block.name[0] != '\v';
    std::string trace;
    std::size_t next = 0;
    for (auto& [key, value] : block.attributes) {
        const bool shown = tracing && !key.empty() && key[0] != '\v';
        if (shown) {
            trace += " " + key + "=\"" + MaskPass(key, value) + "\"";
        }
        const std::size_t dollars = LeadingDollars(value);
        if (dollars == 0) {
            continue;
        }
        const CompiledExpression* expression = cache.expressions[next++].compiled.get();
        std::string expanded = expression->settings == m_variables->GetReadingSettings()
                                   ? m_variables->Evaluate(*expression)
                                   : m_variables->Evaluate(value.substr(dollars));
        for (std::size_t i = 1; i < dollars && !m_variables->WasValueTooLong(); ++i) {
            expanded = m_variables->Evaluate(expanded);
        }
        if (m_variables->WasValueTooLong()) {
            // The tag does not run: whatever it would have set keeps its value.
            ReportLongValue(block);
            return;
        }
        value = std::move(expanded);
        if (shown) {
            trace += '(';
            trace += MaskPass(key, value);
            trace += ')';
        }
    }
    if (tracing) {
        if (block.line > 0) {
            Log(LogLevel::Trace, "%s(%d): [%s%s]", m_caret.file.c_str(), block.line, block.name.c_str(), trace.c_str());
        } else if (block.line < 0) {
            Log(LogLevel::Trace, "%s(%d): [%s%s]", block.file.c_str(), -block.line, block.name.c_str(), trace.c_str());
        } else {
            Log(LogLevel::Trace, "[%s%s]", block.name.c_str(), trace.c_str());
        }
    }
    if (!replay && block.line >= 0 && m_lua && m_lua->HasTagFilter()) {
        std::int32_t result = 0;
        if (m_lua->CallTagFilter(block, result)) {
            Log(LogLevel::Error, "[Lua] TagFilter %s: %s", block.name.c_str(), m_lua->GetLastText().c_str());
        } else if (result != 0) {
            return;
        }
    }
    if (handler != nullptr) {
        (this->*handler)(block, replay);
        return;
    }
    for (auto file = m_macroFiles.rbegin(); file != m_macroFiles.rend(); ++file) {
        if (IsCallStackFull() && HasLabel(*file, block.name)) {
            RefuseDeepCall(block);
            return;
        }
        if (!Call(*file, block.name, false)) {
            CSolvaneVariables* scope = m_variables->GetLocalScope();
            for (const auto& [key, value] : block.attributes) {
                if (scope != nullptr) {
                    scope->SetString(key, value);
                }
            }
            return;
        }
    }
    ScriptError(LogLevel::Error, block, "未知のタグ、または未定義のマクロです。");
}

std::string CSolvane::FormatMessage(const char* format, va_list arguments) const
{
    // Formats are written in UTF-8; an engine running in Shift_JIS logs in Shift_JIS.
    const std::string localFormat = m_encoding == Encoding::Utf8 ? std::string(format) : Utf8ToShiftJis(format);
    std::vector<char> buffer(kLogFormatBufferSize);
    std::vsnprintf(buffer.data(), buffer.size(), localFormat.c_str(), arguments);
    return buffer.data();
}

void CSolvane::WriteFiltered(const std::string& line)
{
    std::int32_t result = 0;
    if (m_lua && m_lua->CallLogFilter(line, result)) {
        // The host has dropped the failing filter, so this line meets none.
        Log(LogLevel::Error, "[Lua] LogFilter: %s", m_lua->GetLastText().c_str());
    } else if (result != 0) {
        return;
    }
    WriteLog(line + "\n");
}

void CSolvane::Log(std::int32_t level, const char* format, ...)
{
    if (m_debugMode == 0 || level > m_debugLevel) {
        return;
    }
    std::string line = LogIndent(GetCallDepth());
    va_list arguments;
    va_start(arguments, format);
    line += FormatMessage(format, arguments);
    va_end(arguments);
    WriteFiltered(line);
}

void CSolvane::ScriptError(std::int32_t level, const CScriptBlock& block, const char* format, ...)
{
    if (m_debugMode == 0 || level > m_debugLevel) {
        return;
    }
    std::string line = LogIndent(GetCallDepth());
    if (block.line > 0) {
        line += m_caret.file + "(" + std::to_string(block.line) + "): ";
    } else if (block.line < 0 && !block.file.empty()) {
        line += block.file + "(" + std::to_string(-block.line) + "): ";
    }
    CScriptBlock shown = block;
    if (auto pass = shown.attributes.find("pass"); pass != shown.attributes.end()) {
        pass->second = "****";
    }
    line += shown.ToString() + " ";
    va_list arguments;
    va_start(arguments, format);
    line += FormatMessage(format, arguments);
    va_end(arguments);
    WriteFiltered(line);
}

void CSolvane::ReportLongValue(const CScriptBlock& block)
{
    // The block as the line shows it, with its long values cut: the message is about them.
    constexpr int kShown = 32;
    CScriptBlock shown = block;
    for (auto& [key, value] : shown.attributes) {
        if (value.size() > static_cast<std::size_t>(kShown)) {
            value = SubstringByCharacters(value, 0, kShown, m_encoding) + "...";
        }
    }
    ScriptError(LogLevel::Error, shown, "値が長すぎます。(上限 %d MiB)",
                static_cast<int>(CSolvaneVariables::kMaxValueBytes >> 20));
}

void CSolvane::WriteLog(const std::string& line)
{
    switch (m_debugMode) {
    case 1: {
        std::string text;
        switch (m_encoding) {
        case Encoding::Utf8: text = line; break;
        case Encoding::EucJp: text = ConvertCharacterCode(line, CharacterCode::EucJp, CharacterCode::Utf8); break;
        default: text = ShiftJisToUtf8(line); break;
        }
        if (m_consoleSink) {
            m_consoleSink(text);
        } else {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        }
        break;
    }
    case 2:
        m_debuggerLogText += line;
        // With no debugger reading, the text would grow for as long as the game runs: the oldest
        // whole lines go once it passes the limit.
        if (m_debuggerLogText.size() > kDebuggerLogLimit) {
            const std::size_t cut = m_debuggerLogText.find('\n', m_debuggerLogText.size() - kDebuggerLogLimit);
            m_debuggerLogText.erase(0, cut == std::string::npos ? m_debuggerLogText.size() : cut + 1);
        }
        break;
    default: break;
    }
}

bool CSolvane::LoadScript(std::string& name)
{
    if (m_scriptBlocks.count(name) != 0) {
        return false;
    }
    if (m_scriptBlocks.count(name + ".iet") != 0) {
        name += ".iet";
        return false;
    }
    LoadedScript loaded;
    if (LoadScenarioFile(*m_files, name, m_lua.get(), loaded)) {
        return true;
    }
    m_scriptBlocks[name] = std::move(loaded.blocks);
    m_scriptLabels[name] = std::move(loaded.labels);
    for (const std::string& message : loaded.messages) {
        Log(LogLevel::Error, "%s", message.c_str());
    }
    return false;
}

const BlockList* CSolvane::FindScript(const std::string& name) const
{
    const auto found = m_scriptBlocks.find(name);
    return found == m_scriptBlocks.end() ? nullptr : &found->second;
}

}  // namespace solvane
