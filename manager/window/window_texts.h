// Texts of the main window and its dialogs.
#pragma once

#include "product_version.h"

const char* const ManagerTitle = TESSARON_TITLE;
const char* const TrayTip = "Tessaron";
const char* const DefaultStatusText = TESSARON_TITLE;
const char* const ServerCountsFormat = "Total: %d   Socks: %d   Http: %d";
const char* const MessageCaption = "Tessaron";

const char* const ServerHostMissing = "Please enter valid Server hostname";
const char* const ServerPortMissingAdd = "Please enter valid Port Number";
const char* const ServerPortMissingEdit = "Please enter valid Port number";
const char* const ServerUserNameMissing = "Please enter a User name for the Password";
const char* const ServerUserNameInvalid = "Please enter valid User name (at most 255 characters, no ':')";
const char* const ServerPasswordInvalid = "Please enter valid Password (at most 255 characters)";
const char* const CategoryNameMissing = "Please enter valid Category name";
const char* const PortNameMissing = "Please enter Port Name";
const char* const PortNumberMissing = "Please enter valid Port Number";
const char* const PortAlreadyAdded = "Port already added";
const char* const SiteChoiceWantsProxyMode =
    "Please turn on \"Answer HTTP and SOCKS requests on this port\" for \"Same server per site\": only a port "
    "that answers the requests itself knows their sites";
// Preferences' number boxes: the least and the most value.
const char* const ProbeCountRangeFormat = "Please enter a number of servers tested at once from %d to %d";
const char* const ProbeTimeoutRangeFormat = "Please enter a test time-out from %d to %d seconds";

// The status bar after the load when passwords of the catalogue could not
// be read on this computer (they were protected for another user).
const char* const UnreadPasswordText = "1 password could not be read on this computer";
const char* const UnreadPasswordsFormat = "%d passwords could not be read on this computer";

// The status bar when a port's server does not fit the relays' table.
const char* const PortServerTooLongText = "Address too long for a mapped port (63 characters at most)";

// A save at Exit that failed: the lead, the data folder, ": " and the
// reason, with the file's name.
const char* const SaveFailedLead = "Tessaron could not save its data in ";
const char* const SaveInUseFormat = "%s is in use by another program";
const char* const SaveReadOnlyFormat = "%s is read-only";
const char* const SaveAccessDeniedFormat = "%s may not be written (access denied)";
const char* const SaveDiskFullText = "the disk is full";
const char* const SaveErrorFormat = "%s could not be written (error %lu)";

const char* const EditServerCaption = "Edit Server";
const char* const EditCategoryCaption = "Edit Category";
const char* const EditMappedPortCaption = "Edit Mapped Port";

// What a new server's Address box shows until the user types over it.
const char* const PlaceholderHost = "proxy.example.com";
const char* const PlaceholderPort = "8080";

// The clipboard formats whose value 0 keeps a copied text out of Windows'
// clipboard history and off its cloud clipboard.
const char* const ClipboardHistoryFormat = "CanIncludeInClipboardHistory";
const char* const CloudClipboardFormat = "CanUploadToCloudClipboard";

const char* const ExportDialogTitle = "Export list";
const char* const ImportDialogTitle = "Import list";
const char* const ImportUnreadableText = "The file could not be read";
// The help file, next to the program file.
const char* const HelpFileName = "help.chm";
