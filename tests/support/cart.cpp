#include "support/cart.h"

#include <QTest>

#include <utility>

namespace ims::test {

CartProducts::CartProducts(ShopFolder& folder, std::vector<CartItem> items_)
    : items(std::move(items_)) {
    for (const CartItem& item : items)
        pids.push_back(folder.add_product(item.name, item.price, item.stock));
}

TillWithCart::TillWithCart(ShopFolder& folder, std::vector<CartItem> items_,
                           std::optional<Customer> who)
    : CartProducts(folder, std::move(items_)) {
    for (std::size_t i = 0; i < items.size(); ++i)
        sell(pids[i], QString::fromStdString(items[i].qty));
    if (who) customer(who->name, who->contact);
    const bool quiet = folder.dialogs.calls.empty();
    const QString said = quiet ? QString() : folder.dialogs.last().text;
    folder.dialogs.clear();
    QVERIFY2(quiet,
             qPrintable(QStringLiteral("a dialog while the till opened or its cart was filled: ") +
                        said));
}

}  // namespace ims::test
