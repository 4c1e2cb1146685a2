#include "save/CSaveData.h"

#include "base/CFileFactory.h"
#include "base/LogLevel.h"
#include "base/TextConversion.h"

#include <cstdio>

namespace solvane {

namespace {

// Each takes the file name and a detail.
constexpr const char* kUnreadableSetAside =
    "セーブファイル %s は壊れているため読み込めませんでした。%s として残しました。";
constexpr const char* kUnreadableStays =
    "セーブファイル %s は壊れているため読み込めませんでした。別名で残せないため、次のセーブで上書きされます。(%s)";

std::string ToUtf8(const std::string& text, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8: return text;
    case Encoding::EucJp: return ConvertCharacterCode(text, CharacterCode::EucJp, CharacterCode::Utf8);
    default: return ShiftJisToUtf8(text);
    }
}

std::string FromUtf8(const std::string& text, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8: return text;
    case Encoding::EucJp: return ConvertCharacterCode(text, CharacterCode::Utf8, CharacterCode::EucJp);
    default: return Utf8ToShiftJis(text);
    }
}

}  // namespace

bool CSaveData::LoadKeepingDamaged(const std::string& fileName)
{
    if (!Load(LoadRequest{fileName, false})) {
        return false;
    }
    // Only a loose file can be lost to the next save; one read from the game's packs is not ours.
    std::string path;
    const std::shared_ptr<CFile> file = m_files->CreateFile();
    if (SaveFolderPath(fileName, m_engine->GetEncoding(), path) || file->Open(path)) {
        return true;
    }
    file->Close();
    const Encoding encoding = m_engine->GetEncoding();
    std::string asideName = fileName;
    std::string reason;
    if (!m_noSave && SetSaveFolderFileAside(fileName, encoding, asideName, reason)) {
        ReportFileProblem(kUnreadableStays, fileName, reason);
    } else {
        // With saving off nothing will be written over it, so it stays where it is.
        ReportFileProblem(kUnreadableSetAside, fileName, ToUtf8(asideName, encoding));
    }
    return true;
}

void CSaveData::ReportFileProblem(const char* format, const std::string& fileName, const std::string& detail)
{
    const Encoding encoding = m_engine->GetEncoding();
    std::fprintf(stderr, format, ToUtf8(fileName, encoding).c_str(), detail.c_str());
    std::fputc('\n', stderr);
    std::fflush(stderr);
    m_engine->Log(LogLevel::Error, format, fileName.c_str(), FromUtf8(detail, encoding).c_str());
}

}  // namespace solvane
