// symbolic resource ids
#define IDR_MAINFRAME 128
#define IDS_HEX_VALUE 0x20
#define ID_NEGATIVE (-5)
#define NOT_A_NUMBER foo
#define ID_EXPRESSION 10 + 1
