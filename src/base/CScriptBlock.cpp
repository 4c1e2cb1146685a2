/*
 * Gives a scenario block its comparisons, two text forms, tagged save and load, and read-only
 * attribute lookups over its sorted name-to-value map. Load takes line, name and attributes from
 * tags 2 to 4, then turns an older text block into a "print" block.
 */
#include "base/CScriptBlock.h"

#include <cstdlib>

#include "base/CSerializer.h"
#include "base/MultibyteText.h"

namespace solvane {

CScriptBlock::CScriptBlock(std::string name) : name(std::move(name))
{
}

CScriptBlock::CScriptBlock(std::string name, std::int32_t line) : name(std::move(name)), line(line)
{
}

CScriptBlock::CScriptBlock(std::string name, std::string key, std::string value, std::int32_t line)
    : name(std::move(name)), line(line)
{
    attributes.emplace(std::move(key), std::move(value));
}

bool CScriptBlock::Equals(const CScriptBlock& other) const
{
    return line == other.line && name == other.name && attributes.size() == other.attributes.size() &&
           attributes == other.attributes;
}

std::string CScriptBlock::ToString() const
{
    std::string text = "[" + name;
    for (const auto& [key, value] : attributes)
        text += " " + key + "=\"" + value + "\"";
    return text + "]";
}

std::string CScriptBlock::GetAttributeText() const
{
    std::string text = name;
    // Only values are escaped: value "a,b" becomes "a\,b", while keys are written as they are.
    for (const auto& [key, value] : attributes)
        text += "," + key + "," + ReplaceAll(value, ",", "\\,", SystemEncoding);
    return text;
}

void CScriptBlock::Save(CSerializer& archive) const
{
    archive.Write32(line, 2);
    archive.WriteString(name, 3);
    archive.WriteStringMap(attributes, 4);
}

void CScriptBlock::Load(CSerializer& archive)
{
    archive.Read32(line, 2);
    archive.ReadString(name, 3);
    archive.ReadStringMap(attributes, 4);
    // Only tagged archives of older versions can hold the text block form; an untagged one
    // has no such member to read.
    std::int32_t olderTextBlock = -1;
    if (!archive.IsUntagged())
        archive.Read32(olderTextBlock, 1);
    if (olderTextBlock == 0) {
        // A block named "Hello" becomes print with data="Hello".
        attributes["data"] = std::move(name);
        name = "print";
    }
}

const std::string& CScriptBlock::Get(const std::string& key) const
{
    // A static empty string keeps the returned reference valid after the call.
    static const std::string empty;
    const auto it = attributes.find(key);
    return it == attributes.end() ? empty : it->second;
}

std::int32_t CScriptBlock::GetInt(const std::string& key) const
{
    // "12abc" reads as 12 and "abc" as 0.
    return static_cast<std::int32_t>(std::atoi(Get(key).c_str()));
}

bool CScriptBlock::IsSet(const std::string& key) const
{
    const auto it = attributes.find(key);
    // Only the exact text "0" switches off: "" and "00" count as set.
    return it != attributes.end() && it->second != "0";
}

}  // namespace solvane
