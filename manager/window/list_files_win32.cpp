#include "list_files_win32.h"

#include <string>
#include <vector>

#include "../catalogue/catalogue_texts.h"
#include "../catalogue/data_folder_win32.h"
#include "../catalogue/server_import.h"
#include "address_lines.h"
#include "manager_views_win32.h"
#include "status_bar_win32.h"
#include "window_texts.h"

const DWORD ImportChunkSize = 64 * 1024;

// The filter lists end with an empty pair.
static const char ExportFilter[] = "All files\0\0";
static const char ImportFilter[] = "Text files (*.txt)\0*.txt\0All files\0*.*\0";

static OPENFILENAMEA FileDialogRequest(HWND owner, char* path, const char* title, const char* filter) {
    OPENFILENAMEA request = {};
    request.lStructSize = sizeof request;
    request.hwndOwner = owner;
    request.lpstrFilter = filter;
    request.nFilterIndex = 1;
    request.lpstrFile = path;
    request.nMaxFile = FileDialogPathSize;
    request.lpstrTitle = title;
    path[0] = '\0';
    return request;
}

// Neither dialog changes the manager's current folder.
OPENFILENAMEA ExportDialogRequest(HWND owner, char* path) {
    OPENFILENAMEA request = FileDialogRequest(owner, path, ExportDialogTitle, ExportFilter);
    request.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    return request;
}

OPENFILENAMEA ImportDialogRequest(HWND owner, char* path) {
    OPENFILENAMEA request = FileDialogRequest(owner, path, ImportDialogTitle, ImportFilter);
    request.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    return request;
}

static const ServerList& CurrentRows(const ProxyCatalogue* catalogue) {
    return catalogue->lists[catalogue->currentSlot];
}

void ExportServerList(const ManagerViews* views, const ProxyCatalogue* catalogue, const PlatformSeams* seams) {
    char path[FileDialogPathSize];
    OPENFILENAMEA request = ExportDialogRequest(views->window, path);
    if (!seams->saveDialog(&request)) return;
    std::string text = AddressLines(CurrentRows(catalogue));
    // Failures are not reported; the previous file stays whole.
    ReplaceFileContents(path, text.data(), (unsigned long)text.size());
}

// Feeds the whole file to the reader; 0 when it cannot be read.
static int ReadImportFile(const char* path, ServerImport* reader) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    std::vector<char> chunk(ImportChunkSize);
    DWORD got = 0;
    int ok;
    while ((ok = ReadFile(file, chunk.data(), ImportChunkSize, &got, nullptr)) && got > 0) reader->Feed(chunk.data(), got);
    CloseHandle(file);
    reader->Finish();
    return ok;
}

void ImportServerList(const ManagerViews* views, ProxyCatalogue* catalogue, const PlatformSeams* seams) {
    char path[FileDialogPathSize];
    OPENFILENAMEA request = ImportDialogRequest(views->window, path);
    if (!seams->openDialog(&request)) return;
    ServerImport reader;
    if (!ReadImportFile(path, &reader)) {
        SetStatusText(views, 0, ImportUnreadableText);
        return;
    }
    int added = AddServerRows(catalogue, catalogue->currentSlot, reader.Servers());
    SetStatusText(views, 0, ImportedText(added, reader.LinesRead()).c_str());
    UpdateServerCounts(views, catalogue);
    RefreshCategoryLabels(catalogue);
}

// Hands the bytes to the open clipboard in the format; the clipboard owns
// the block once it takes it.
static void PutClipboardData(UINT format, const void* data, size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, size);
    void* bytes = block != nullptr ? GlobalLock(block) : nullptr;
    if (bytes == nullptr) {
        if (block != nullptr) GlobalFree(block);
        return;
    }
    memcpy(bytes, data, size);
    GlobalUnlock(block);
    if (SetClipboardData(format, block) == nullptr) GlobalFree(block);
}

// The text as CF_TEXT, in place of what the clipboard held. A text that
// may hold passwords is marked so that Windows keeps it out of the
// clipboard history and off the cloud clipboard.
static void PutClipboardText(HWND owner, const std::string& text, int secret) {
    if (!OpenClipboard(owner)) return;
    EmptyClipboard();
    PutClipboardData(CF_TEXT, text.c_str(), text.size() + 1);
    if (secret) {
        const DWORD no = 0;
        for (const char* format : {ClipboardHistoryFormat, CloudClipboardFormat})
            PutClipboardData(RegisterClipboardFormatA(format), &no, sizeof no);
    }
    CloseClipboard();
}

void CopyServerAddresses(const ManagerViews* views, const ProxyCatalogue* catalogue) {
    // The whole selection, however long.
    PutClipboardText(views->window,
                     AddressLines(CurrentRows(catalogue), SelectedRows(CurrentServerList(views, catalogue))), 0);
}

void CopyServersWithLogin(const ManagerViews* views, const ProxyCatalogue* catalogue) {
    PutClipboardText(views->window,
                     LoginLines(CurrentRows(catalogue), SelectedRows(CurrentServerList(views, catalogue))), 1);
}
