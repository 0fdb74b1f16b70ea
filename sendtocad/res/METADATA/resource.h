// Symbols of the send-to-CAD plug-in's resources.
#define IDS_SENDTOHARVO_TOOLBAR_NAME    1
#define IDS_PLUGIN                      2
#define IDS_SENDTOHARVO                 3
#define IDS_SENDTOHARVO_NO_AUTOCAD      4
// Shown when a CAD program runs but its add-in is missing or lacks the expected interface.
#define IDS_SENDTOHARVO_NO_SENDTOHARVO  5
#define IDR_SENDTOHARVO_TOOLBAR         1000
#define IDR_SENDTOHARVO_MENU            1001
#define IDC_SENDTOHARVO_2D              1002
#define IDC_SENDTOHARVO_3D              1003
#define IDR_TOOLBARSENDTOHARVO          1004
// The self-test looks up 40001, 40002, 40003 and 40005 as plain numbers, so renumbering them here
// means changing it too.
#define ID_SENDTOHARVO_HELP_CONTENTS    40000
#define ID_SENDTOHARVO_2D               40001
#define ID_SENDTOHARVO_3D               40002
#define ID_SENDTOHARVO_CONNECT          40003
#define ID_VIEW_LINVORA                 40004
#define ID_SENDTOHARVO_TOOLBAR          40005
#define ID_SENDTOHARVO_PLACEHOLDER      57343
