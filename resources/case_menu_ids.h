// Commands of the case window's menu "CaseWinMenu": the menu template
// (menus.cpp) and the case window's response table share them.
#pragma once

enum CaseMenuId : int {
  CM_NEW_CASE = 101,
  CM_LOAD_CASE = 102,
  CM_DELETE_CASE = 104,
  CM_PRINT_CASE = 105,
  CM_ABOUT_VORANTIX = 106,
  CM_EXIT_VORANTIX = 107,
  CM_EDIT_CASE = 108,
  CM_ADD_NOTES = 109,
  CM_CLINIC_DETAILS = 110,
  CM_HELP_INDEX = 901,
  CM_HELP_KEYBOARD = 902,
  CM_HELP_COMMANDS = 903,
  CM_HELP_PROCEDURES = 904,
  CM_HELP_USING_HELP = 905,
};
