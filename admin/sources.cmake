# admin/: the dashboard, its five screens and its takings window, all windows, and the checks
# they tell.
list(APPEND IMS_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/category.h
  ${CMAKE_CURRENT_LIST_DIR}/category.cpp
  ${CMAKE_CURRENT_LIST_DIR}/checks.h
  ${CMAKE_CURRENT_LIST_DIR}/checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dashboard.h
  ${CMAKE_CURRENT_LIST_DIR}/dashboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/employee.h
  ${CMAKE_CURRENT_LIST_DIR}/employee.cpp
  ${CMAKE_CURRENT_LIST_DIR}/product.h
  ${CMAKE_CURRENT_LIST_DIR}/product.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store.h
  ${CMAKE_CURRENT_LIST_DIR}/store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/supplier.h
  ${CMAKE_CURRENT_LIST_DIR}/supplier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/takings.h
  ${CMAKE_CURRENT_LIST_DIR}/takings.cpp
)
