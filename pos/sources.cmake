# pos/: the cart, a sale's stock, the bill text and the calculator are core; the billing window
# is a window.
list(APPEND IMS_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/bill_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calculator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/offline_sale.cpp
  ${CMAKE_CURRENT_LIST_DIR}/receipt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/receipt_printer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sale.cpp
)
list(APPEND IMS_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/billing.h
  ${CMAKE_CURRENT_LIST_DIR}/billing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/billing_bill.cpp
  ${CMAKE_CURRENT_LIST_DIR}/billing_calc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/billing_offline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/billing_receipt.h
  ${CMAKE_CURRENT_LIST_DIR}/billing_receipt.cpp
)
