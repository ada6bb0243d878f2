/*
 * Builds and runs the manager's main dialog. NewMainWindow allocates the record and wires the back
 * pointers between models, views, workers and seams. WM_INITDIALOG hands the record to
 * InitMainWindow, which stores it in the window's user data and then builds, loads and starts
 * everything in a fixed order. MainDialogProc then routes messages: list notifications to the
 * owner-data views, and commands and worker calls each followed by a candidate refresh and the
 * ports' checks. Exit goes through SaveForExit and EndManager, and DestroyMainWindow frees the
 * record only when every worker thread has ended.
 */
#include "main_window_win32.h"

#include <cstring>
#include <string>

#include "../resources/resource_ids.h"
#include "commands_win32.h"
#include "save_message.h"
#include "status_bar_win32.h"
#include "status_counts.h"
#include "tray_icon_win32.h"
#include "window_layout_win32.h"
#include "window_texts.h"
#include "window_texts_win32.h"

const int CaptionFontHeight = 15;
const int CaptionFontWeight = 700;
const int ImageSize = 16;
const int StatusImageCount = 4;
// Compared with the command line's last character: "manager.exe h" starts hidden, "manager.exe" or
// an empty line does not.
const char HiddenStartFlag = 'h';

void ShowManager(MainWindow* main) {
    // Cleared before ShowWindow: while it is set, the WM_WINDOWPOSCHANGING handler strips
    // SWP_SHOWWINDOW, and the window would stay hidden.
    main->views.startHidden = 0;
    // The same event InitMainWindow sets at once when the manager does not start hidden; here it
    // is set at the first showing.
    SetEvent(main->workers.shownEvent);
    ShowWindow(main->views.window, SW_SHOWNORMAL);
    SetForegroundWindow(main->views.window);
}

// WM_CLOSE lands here too, so closing the window only hides it in the tray; the window ends
// through Exit or DestroyMainWindow.
void HideManager(MainWindow* main) { ShowWindow(main->views.window, SW_HIDE); }

// The worker calls stay open while the user is asked: the box's loop runs
// them, and a Retry saves what they changed.
int SaveForExit(MainWindow* main) {
    if (main->savingForExit) return 0;  // Exit again while the box is up
    // The message box below runs its own message loop, in which a second Exit command can arrive;
    // this flag turns it away.
    main->savingForExit = 1;
    int saved = 0;
    // Each Retry saves again from scratch; any answer other than IDRETRY leaves the loop with
    // saved still 0.
    for (;;) {
        SaveOutcome outcome = SaveManagerState(&main->state);
        if (outcome.problem == SaveDone) {
            saved = 1;
            break;
        }
        std::string text = SaveFailureMessage(main->models.paths.folder, outcome);
        if (main->seams.messageBox(main->views.window, text.c_str(), MessageCaption,
                                   MB_RETRYCANCEL | MB_ICONWARNING | MB_SETFOREGROUND) != IDRETRY)
            break;
    }
    main->savingForExit = 0;
    // A cancelled exit leaves the manager running, so it is brought to the front even if it was
    // only in the tray.
    if (!saved) ShowManager(main);
    return saved;
}

int EndManager(MainWindow* main) {
    // The tray icon goes whether or not every worker has ended; the count is only reported.
    int ended = StopWorkers(&main->workers);
    SetTrayIcon(&main->views, main->seams.notifyIcon, 0);
    return ended;
}

// No worker's call runs during the save: the window thread takes no
// messages while it saves.
void SaveAtEnd(MainWindow* main) {
    // The outcome is ignored: at the end of the session there is no one to ask for a retry.
    SaveManagerState(&main->state);
    EndManager(main);
}

void StartManagerUpdateCheck(MainWindow* main) {
    const ServiceSettings& service = main->models.service;
    std::string url = VersionUrl(service);
    ManagerWorkers* workers = &main->workers;
    // start holds url's buffer, and url lives only until this function returns.
    UpdateCheckStart start = {url.c_str(),         IsNeverResolvable(service), &workers->calls,
                              &workers->updateWindow, workers->shownEvent,      workers->closingEvent};
    StartUpdateCheck(&workers->updateCheck, start);
}

// ---- construction ----

static HIMAGELIST IconImageList(HINSTANCE instance, const int* icons, int count) {
    // The list is sized for count icons and grows by none.
    HIMAGELIST images = ImageList_Create(ImageSize, ImageSize, ILC_COLOR32 | ILC_MASK, count, 0);
    for (int i = 0; i < count; ++i) {
        HICON icon = (HICON)LoadImageA(instance, MAKEINTRESOURCEA(icons[i]), IMAGE_ICON, ImageSize, ImageSize, 0);
        // ImageList_AddIcon copies the icon's image into the list, so the loaded handle is
        // destroyed right after.
        ImageList_AddIcon(images, icon);
        DestroyIcon(icon);
    }
    return images;
}

static void CreateImageLists(ManagerViews* views) {
    // In the order of StatusImage.
    static const int statusIcons[StatusImageCount] = {IDI_STATUS_GREEN, IDI_STATUS_RED, IDI_STATUS_GREY,
                                                      IDI_STATUS_LOCK};
    static const int folderIcon[1] = {IDI_FOLDER};
    // Index 0 to 3 follow StatusImage, matching StatusIcon's results; the category list uses the
    // folder at index 0, the image every category row is inserted with.
    views->statusImages = IconImageList(views->instance, statusIcons, StatusImageCount);
    views->categoryImages = IconImageList(views->instance, folderIcon, 1);
}

static int StartsHidden(const char* commandLine) {
    if (commandLine == nullptr) return 0;
    size_t length = std::strlen(commandLine);
    return length > 0 && commandLine[length - 1] == HiddenStartFlag;
}

static void SetCaptionFonts(ManagerViews* views) {
    // Weight 700 is bold; the font is kept in the views and deleted only in DestroyMainWindow,
    // after the window is gone.
    views->captionFont = CreateFontA(CaptionFontHeight, 0, 0, 0, CaptionFontWeight, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                                     ANTIALIASED_QUALITY, 0, CaptionFontFace);
    static const int captions[] = {IDC_PROXY_CAPTION, IDC_PORT_CAPTION, IDC_CATEGORY_CAPTION};
    // The last argument TRUE makes each caption redraw at once in the new font.
    for (int id : captions) SendDlgItemMessageA(views->window, id, WM_SETFONT, (WPARAM)views->captionFont, TRUE);
}

static void InsertColumn(HWND list, int index, const char* header, int width) {
    LVCOLUMNA column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = (LPSTR)header;
    column.cx = width;
    column.iSubItem = index;
    SendMessageA(list, LVM_INSERTCOLUMNA, (WPARAM)index, (LPARAM)&column);
}

static void PrepareTemplateLists(ManagerViews* views) {
    views->categoryList = GetDlgItem(views->window, IDC_CATEGORY_LIST);
    views->portList = GetDlgItem(views->window, IDC_PORT_LIST);
    views->serverTemplate = GetDlgItem(views->window, IDC_SERVER_TEMPLATE);
    // The window owns the image lists; the lists only share them.
    for (HWND list : {views->portList, views->categoryList, views->serverTemplate})
        SetWindowLongA(list, GWL_STYLE, GetWindowLongA(list, GWL_STYLE) | LVS_SHAREIMAGELISTS);
    ListView_SetImageList(views->portList, views->statusImages, LVSIL_SMALL);
    ListView_SetImageList(views->categoryList, views->categoryImages, LVSIL_SMALL);
    ListView_SetExtendedListViewStyle(views->portList, LVS_EX_FULLROWSELECT);
    ListView_SetExtendedListViewStyle(views->categoryList, LVS_EX_FULLROWSELECT);
    ListView_SetExtendedListViewStyle(views->serverTemplate, LVS_EX_FULLROWSELECT);
    // The template is never shown; it supplies the style, extended style and box of every server
    // list.
    ShowWindow(views->serverTemplate, SW_HIDE);
}

// Keeps the column loop in CreateServerLists from reading past either table.
static_assert(sizeof ServerColumnWidths / sizeof ServerColumnWidths[0] == ServerColumnCount &&
                  sizeof ServerColumnHeaders / sizeof ServerColumnHeaders[0] == ServerColumnCount,
              "a header and a width for each server column");

static void CreateServerLists(ManagerViews* views, const ProxyCatalogue* catalogue) {
    DWORD style = (DWORD)GetWindowLongA(views->serverTemplate, GWL_STYLE);
    DWORD exStyle = (DWORD)GetWindowLongA(views->serverTemplate, GWL_EXSTYLE);
    // Only the current slot's list is shown; owner data means a list holds just a row count, and
    // each cell comes through LVN_GETDISPINFO.
    style = (style & ~WS_VISIBLE) | LVS_OWNERDATA | LVS_SHAREIMAGELISTS;
    Box box = ChildBox(views->window, views->serverTemplate);
    for (int slot = 0; slot < ServerListCount; ++slot) {
        // Every server list has the same control id, so notifications are told apart by handle
        // (IsServerList) and not by idFrom.
        HWND list = CreateWindowExA(exStyle, WC_LISTVIEWA, "", style, box.left, box.top, Width(box), Height(box),
                                    views->window, (HMENU)(INT_PTR)IDC_SERVER_LIST, views->instance, nullptr);
        views->serverLists[slot] = list;
        // SlotOfServerList reads this back and checks it against serverLists, so a foreign window
        // with the same user data is not mistaken for a list.
        SetWindowLongPtrA(list, GWLP_USERDATA, (LONG_PTR)slot);
        ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
        ListView_SetImageList(list, views->statusImages, LVSIL_SMALL);
        for (int column = 0; column < ServerColumnCount; ++column)
            InsertColumn(list, column, ServerColumnHeaders[column], ServerColumnWidths[column]);
    }
    ShowWindow(CurrentServerList(views, catalogue), SW_SHOW);
}

// The port and category lists' columns and the built-in categories; from
// here on the views follow the models.
static void FillPortAndCategoryLists(ManagerViews* views, ManagerModels* models) {
    for (int column = 0; column < PortColumnCount; ++column)
        InsertColumn(views->portList, column, PortColumnHeaders[column], PortColumnWidths[column]);
    InsertColumn(views->categoryList, 0, CategoryColumnHeader, 0);
    // These rows are inserted by hand because the observers are wired only below; catalogue
    // changes made from then on, such as during LoadManagerState, reach the views through the
    // watch.
    for (int i = 0; i < (int)models->catalogue.categories.size(); ++i) views->catalogueView.CategoryInserted(i);
    // The views follow the catalogue behind the watch over the ports' candidates.
    models->candidateWatch.next = &views->catalogueView;
    models->catalogue.observer = &models->candidateWatch;
    models->ports.observer = &views->portView;
}

// The menu resource's first popup is the context menu.
static HMENU LoadContextMenu(HINSTANCE instance, int id) { return GetSubMenu(LoadMenuA(instance, MAKEINTRESOURCEA(id)), 0); }

static void LoadContextMenus(ManagerViews* views) {
    views->serverMenu = LoadContextMenu(views->instance, IDM_SERVER_MENU);
    views->portMenu = LoadContextMenu(views->instance, IDM_PORT_MENU);
    views->trayMenu = LoadContextMenu(views->instance, IDM_TRAY_MENU);
    views->categoryMenu = LoadContextMenu(views->instance, IDM_CATEGORY_MENU);
}

static void SetWindowIcons(const ManagerViews* views) {
    HICON big = LoadIconA(views->instance, MAKEINTRESOURCEA(IDI_APP));
    // The big icon takes the system's size; the small one is loaded at 16 pixels.
    HICON small = (HICON)LoadImageA(views->instance, MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON, ImageSize, ImageSize, 0);
    SendMessageA(views->window, WM_SETICON, ICON_BIG, (LPARAM)big);
    SendMessageA(views->window, WM_SETICON, ICON_SMALL, (LPARAM)small);
}

// Everything the window does before it first takes messages, in order.
static void InitMainWindow(MainWindow* main, HWND window) {
    ManagerModels* models = &main->models;
    ManagerViews* views = &main->views;
    ManagerWorkers* workers = &main->workers;
    views->window = window;
    // Set first, so that MainWindowOf finds the record for every message sent while the rest of
    // the initialisation runs.
    SetWindowLongPtrA(window, GWLP_USERDATA, (LONG_PTR)main);
    OpenWindowCalls(window);
    workers->calls.window = window;
    views->startHidden = 0;
    CreateImageLists(views);
    // When starting hidden, shownEvent stays unset until ShowManager.
    views->startHidden = StartsHidden(main->options.commandLine);
    if (!views->startHidden) SetEvent(workers->shownEvent);
    SetCaptionFonts(views);
    SetWindowTextA(window, ManagerTitle);
    views->northSouthCursor = LoadCursorA(nullptr, (LPCSTR)IDC_SIZENS);
    views->westEastCursor = LoadCursorA(nullptr, (LPCSTR)IDC_SIZEWE);
    views->splitterDrag = SplitterIdle;
    // The template must be prepared before the server lists, which copy its style and box.
    PrepareTemplateLists(views);
    CreateServerLists(views, &models->catalogue);
    FillPortAndCategoryLists(views, models);
    LoadContextMenus(views);
    // Only with loadState does the data folder get prepared; without it, tests run with no folder.
    if (main->options.loadState) PrepareDataFolder(&models->paths);
    CreateStatusBar(views);
    LoadManagerState(&main->state);
    // Laid out after the load, so the current slot's list gets the window's box.
    LayOutWindow(views, &models->catalogue);
    SetWindowIcons(views);
    // Read after LoadManagerState, so loaded test settings apply.
    models->checks.times = CheckTimesOf(models->testSettings);
    if (main->options.startMonitor) {
        StartPortMonitor(&workers->monitor, &workers->calls, &models->ports, SystemPortProbes(), &workers->failoverFollower);
        // The check window gets a prober only when one started; otherwise its prober is left as
        // InitWorkers set it.
        if (StartCheckProber(&workers->checkProber, &workers->calls, &workers->checkWindow))
            workers->checkWindow.prober = &workers->checkProber;
    }
    // The candidates of the loaded ports before any relay starts: a relay
    // reads its list at its start.
    RefreshPortCandidates(&models->catalogue, &models->ports, models->table, &models->host);
    // The refresh above covered every port, so the watch starts clean.
    models->candidateWatch.stale = 0;
    PortOutcome started = PortsDone;
    // Without startPorts the outcome stays PortsDone and no port message is shown.
    if (main->options.startPorts) started = StartEnabledPorts(&models->ports, models->table, &models->host);
    if (main->options.startUpdateCheck) StartManagerUpdateCheck(main);
    // Passwords that could not be read go first: the port's message comes
    // again whenever the port is started.
    std::string unread =
        UnreadPasswordsText(models->catalogue.unreadPasswords + UnreadPortPasswords(&models->ports));
    const char* status = started == PortServerTooLong ? PortServerTooLongText : nullptr;
    // Unread passwords' text wins over the port message; with neither, the first part is set from
    // a null text.
    SetStatusText(views, 0, unread.empty() ? status : unread.c_str());
    UpdateServerCounts(views, &models->catalogue);
    RefreshCategoryLabels(&models->catalogue);
    RebuildMoveMenu(views, &models->catalogue);
    // Added last, once menus and status are ready.
    SetTrayIcon(views, main->seams.notifyIcon, 1);
}

// Null for a window whose WM_INITDIALOG has not run yet.
MainWindow* MainWindowOf(HWND window) { return (MainWindow*)GetWindowLongPtrA(window, GWLP_USERDATA); }

// ---- messages ----

static void SwitchCategory(ManagerViews* views, ProxyCatalogue* catalogue) {
    // LVN_ITEMCHANGED also arrives when a row loses its selection; with no category selected,
    // nothing changes.
    int index = NextSelectedRow(views->categoryList, 0);
    if (index < 0 || index >= (int)catalogue->categories.size()) return;
    HWND shown = CurrentServerList(views, catalogue);
    // The new list takes the box of the one it replaces.
    Box box = ChildBox(views->window, shown);
    ShowWindow(shown, SW_HIDE);
    catalogue->currentSlot = catalogue->categories[index].slot;
    HWND current = CurrentServerList(views, catalogue);
    MoveChild(current, box);
    ShowWindow(current, SW_SHOW);
    UpdateServerCounts(views, catalogue);
}

const WORD SelectAllKey = 'A';

// GetKeyState's high bit marks a key held down, which makes the SHORT negative.
static int ControlKeyDown() { return GetKeyState(VK_CONTROL) < 0; }

static void OnListKey(MainWindow* main, const NMLVKEYDOWN* key) {
    HWND list = key->hdr.hwndFrom;
    int serverList = IsServerList(&main->views, list);
    if (key->wVKey == VK_DELETE) {
        if (serverList) RunCommand(main, IDM_REMOVE_SERVER);
        else if (list == main->views.portList) RunCommand(main, IDM_REMOVE_PORT);
    } else if (key->wVKey == SelectAllKey && ControlKeyDown() && (serverList || list == main->views.portList)) {
        // Ctrl+A, as in every multiple-selection list.
        SelectEveryRow(list, 1);
    }
}

static void OnNotify(MainWindow* main, NMHDR* header) {
    ManagerViews* views = &main->views;
    ManagerModels* models = &main->models;
    // Worked out by handle, because all server lists share one control id.
    int serverList = IsServerList(views, header->hwndFrom);
    switch (header->code) {
    case LVN_GETDISPINFOA:
        FillDisplayInfoA(views, &models->catalogue, &models->ports, (NMLVDISPINFOA*)header);
        break;
    case LVN_GETDISPINFOW:
        FillDisplayInfoW(views, &models->catalogue, &models->ports, (NMLVDISPINFOW*)header);
        break;
    // All server lists share one menu id; the other lists use their own control ids.
    case NM_RCLICK: ShowContextMenu(main, serverList ? IDC_SERVER_LIST : (int)header->idFrom); break;
    case NM_DBLCLK:
        if (serverList) RunCommand(main, IDM_SWITCH_SERVER);
        break;
    case LVN_KEYDOWN: OnListKey(main, (NMLVKEYDOWN*)header); break;
    case LVN_ITEMCHANGED:
        if (header->hwndFrom == views->categoryList) SwitchCategory(views, &models->catalogue);
        break;
    case LVN_COLUMNCLICK:
        if (serverList) SortCurrentList(views, models, ((NMLISTVIEW*)header)->iSubItem);
        break;
    default: break;
    }
}

static INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // lParam is the record passed to DialogBoxParamA or CreateDialogParamA.
        InitMainWindow((MainWindow*)lParam, window);
        return TRUE;
    }
    MainWindow* main = MainWindowOf(window);
    // Any message before WM_INITDIALOG finds no record and is left to the dialog manager.
    if (main == nullptr) return FALSE;
    // A new notification area (Explorer restarted) has lost the icon.
    if (message == TaskbarCreatedMessage()) {
        SetTrayIcon(&main->views, main->seams.notifyIcon, 1);
        return FALSE;
    }
    switch (message) {
    case TrayCallbackMessage: OnTrayCallback(&main->views, lParam); return TRUE;
    // After a worker's calls and after a command, the ports' candidates
    // follow what they changed of the catalogue, once for all of it, and
    // the ports' checks follow the ports.
    case WindowCallsMessage:
        RunWindowCalls(window);
        RefreshStaleCandidates(&main->models);
        FollowPortChecks(&main->workers.checkWindow);
        return TRUE;
    case WM_DESTROY: CloseWindowCalls(window); return FALSE;
    case WM_COMMAND:
        RunCommand(main, LOWORD(wParam));
        RefreshStaleCandidates(&main->models);
        FollowPortChecks(&main->workers.checkWindow);
        return TRUE;
    case WM_NOTIFY: OnNotify(main, (NMHDR*)lParam); return TRUE;
    case WM_CLOSE: HideManager(main); return TRUE;
    // A manager that runs in the tray until logoff or shutdown saves then,
    // as at Exit; Windows ends the process after this message.
    case WM_ENDSESSION:
        // wParam is nonzero only when the session really ends; a cancelled logoff saves nothing.
        if (wParam) SaveAtEnd(main);
        return TRUE;
    case WM_SIZE:
        // A minimized window's client area is empty, so the layout is kept as it was.
        if (wParam != SIZE_MINIMIZED) LayOutWindow(&main->views, &main->models.catalogue);
        return TRUE;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
        // Cast to short so that negative coordinates keep their sign.
        StartSplitterDrag(&main->views, (unsigned)wParam, (short)LOWORD(lParam), (short)HIWORD(lParam));
        return TRUE;
    case WM_TIMER: FollowSplitterDrag(&main->views, &main->models.catalogue); return TRUE;
    case WM_WINDOWPOSCHANGING:
        // Keeps the dialog manager from showing a window that starts hidden until ShowManager
        // clears the flag.
        if (main->views.startHidden) ((WINDOWPOS*)lParam)->flags &= ~SWP_SHOWWINDOW;
        return FALSE;
    default: return FALSE;
    }
}

// The record and the pointers between its parts.
static MainWindow* NewMainWindow(const MainWindowOptions* options) {
    // The list view and status bar classes must be registered once per process before the dialog's
    // controls are created.
    static int controlsReady = 0;
    if (!controlsReady) {
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
        InitCommonControlsEx(&controls);
        controlsReady = 1;
    }
    MainWindow* main = new MainWindow();
    main->options = *options;
    main->seams = SystemSeams();
    ManagerModels* models = &main->models;
    ManagerViews* views = &main->views;
    ManagerWorkers* workers = &main->workers;
    // A size of 0 stands for a table of the entries alone, as MainWindowOptions describes.
    InitModels(models, options->table, options->tableSize != 0 ? options->tableSize : sizeof(SharedPortTable),
               options->servers, options->serversSize);
    views->instance = options->instance;
    // Every part points into this heap record, so it must stay where it is until deleted.
    views->catalogueView.views = views;
    views->catalogueView.catalogue = &models->catalogue;
    views->portView.views = views;
    InitWorkers(workers);
    workers->testRunWindow.views = views;
    workers->testRunWindow.seams = &main->seams;
    workers->downloadWindow.views = views;
    workers->downloadWindow.catalogue = &models->catalogue;
    workers->downloadWindow.workers = workers;
    workers->updateWindow.views = views;
    workers->updateWindow.seams = &main->seams;
    workers->updateWindow.offerDialog = &workers->offerDialog;
    workers->failoverFollower.models = models;
    workers->failoverFollower.seams = &main->seams;
    workers->checkWindow.models = models;
    workers->checkWindow.seams = &main->seams;
    main->state.views = views;
    main->state.models = models;
    main->state.loadState = options->loadState;
    return main;
}

INT_PTR RunMainWindow(const MainWindowOptions* options) {
    MainWindow* main = NewMainWindow(options);
    return DialogBoxParamA(options->instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, (LPARAM)main);
}

HWND CreateMainWindow(const MainWindowOptions* options) {
    MainWindow* main = NewMainWindow(options);
    HWND window = CreateDialogParamA(options->instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc,
                                     (LPARAM)main);
    // WM_INITDIALOG may not have run, so only the workers made in NewMainWindow are released.
    if (window == nullptr) {
        ReleaseWorkers(&main->workers);
        delete main;
    }
    return window;
}

void DestroyMainWindow(HWND window) {
    MainWindow* main = MainWindowOf(window);
    if (main == nullptr) return;
    // The workers are stopped and the tray icon removed before the window they post to is
    // destroyed.
    int ended = EndManager(main);
    DestroyWindow(window);
    // A worker that has not ended may still reach the record: it stays.
    if (!ended) return;
    ReleaseWorkers(&main->workers);
    // The window owns the font and the image lists, which its lists only shared, so they go after
    // DestroyWindow.
    DeleteObject(main->views.captionFont);
    ImageList_Destroy(main->views.statusImages);
    ImageList_Destroy(main->views.categoryImages);
    delete main;
}
