#pragma once

namespace nalvo::store {

class Connection;

// Begins a transaction on construction; it is rolled back when the guard goes away
// without commit(), so an exception anywhere inside undoes every statement of it.
class Transaction {
public:
    enum class Mode { read, write };

    Transaction(Connection& connection, Mode mode);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Connection& connection_;
    Mode mode_;
    bool open_ = true;
};

}  // namespace nalvo::store
