// The ids of the words of Statuskit's result table, for its string table and its code.
#pragma once

#define WORD_INSTALL 41
#define WORD_ROLLBACK 42
#define WORD_SUCCESS 47
#define WORD_FAILED 48
#define WORD_CANCELLED 49
#define WORD_REBOOT 51
