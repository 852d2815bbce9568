/* The entry points of the Poly-View plug-in, as a host viewer finds them with dlsym():
   three describe the report, RunReport lets the operator edit its request in a modal dialog.
   Every text crosses as a NUL-terminated 8-bit string in a buffer that the host owns. */
#ifndef POLYVIEW_EXPORTS_H
#define POLYVIEW_EXPORTS_H

#define POLYVIEW_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Every buffer the host passes holds at least this many bytes, the NUL included. The plug-in
   never writes more; a new request that would not fit is refused (RunReport returns 0). */
enum { PolyviewRequestCapacity = 4096 };

/* Copies "poly_view" into buffer and returns buffer. */
POLYVIEW_EXPORT char* GetSymbolicName(char* buffer);
/* Copies the one-line description "Poly-View report..." into buffer. */
POLYVIEW_EXPORT void GetDescription(char* buffer);
/* Copies the title "Poly-View" into buffer. */
POLYVIEW_EXPORT void GetTitle(char* buffer);
/* request holds the current request ("?key=value&..."). Returns 1 when the operator confirmed
   the dialog (request now holds the new URL), 0 when they cancelled (request unchanged), -1
   when the request did not parse (the operator was told; no dialog was shown). Runs a modal
   loop on the calling thread, which must be the host's GUI thread. */
POLYVIEW_EXPORT int RunReport(char* request);

/* One instance pointer per form class of the plug-in; nothing sets them, they stay null. */
POLYVIEW_EXPORT extern void* PolyviewDlg;
POLYVIEW_EXPORT extern void* QXMIPAddrEdit;
POLYVIEW_EXPORT extern void* QXMHistoryWindow;

#ifdef __cplusplus
}
#endif

#endif
