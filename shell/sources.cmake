# shell/: the login window is a window; main.cpp is the program ims itself.
list(APPEND IMS_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/login.h
  ${CMAKE_CURRENT_LIST_DIR}/login.cpp
)
set(IMS_MAIN_SOURCE ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
