#pragma once
// A till with a cart in one line, for the billing tests: the products are added to the shop,
// a billing window opens on it, each product is picked and added to the cart in its quantity,
// and the customer is typed in. Opening the till and filling its cart show no dialog (checked:
// the dialog log of the shop is empty when the till is handed over).
//
//   TillWithCart till(folder, {{"Rice", "12.50", "10", "2"}}, Customer{"Alice", "0123"});
//   till.generate();
//   QCOMPARE(folder.stock_of(till.pids[0]), (ims::Row{"8", "Active"}));

#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "support/shop.h"

namespace ims::test {

// One line of the cart: a product added to the shop as name, price and stock, then sold.
struct CartItem {
    std::string name;
    std::string price;
    std::string stock;
    std::string qty;  // typed into the quantity field as it stands
};

struct Customer {
    QString name;
    QString contact;
};

// The cart's products in the shop, added in the order of the items; pids[i] is items[i]'s id.
// Added before the window opens, so that its product table lists them.
struct CartProducts {
    CartProducts(ShopFolder& folder, std::vector<CartItem> items);
    std::vector<CartItem> items;
    std::vector<std::string> pids;
};

struct TillWithCart : CartProducts, Till {
    // No customer leaves the customer fields empty, for a test that fills them its own way.
    TillWithCart(ShopFolder& folder, std::vector<CartItem> items,
                 std::optional<Customer> who = Customer{"Alice", "1"});
};

}  // namespace ims::test
