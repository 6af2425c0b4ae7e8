// Items the user is still typing. rustc reports each one's first syntax
// error and still runs the derive on the item as written; the derive's own
// error follows, with stand-ins, so the uses below add no error.

use std::error::Error;

#[derive(Debug, morvane::Error)]
#[error("no type yet")]
pub struct NoType {
    pub a: u8,
    pub b:
}

#[derive(Debug, morvane::Error)]
#[error("no colon yet")]
pub struct NoColon {
    code
}

#[derive(Debug, morvane::Error)]
pub struct FromOnNothing {
    #[from]
}

#[derive(Debug, morvane::Error)]
pub struct Generic<T: std::fmt::Debug>
where
    T: Clone,
{
    pub t: T,
    pub ts: Vec<T
}

#[derive(Debug, morvane::Error)]
pub enum Typing {
    #[error("io")]
    Io(#[from] std::io::Error),
    #[error("parse")]
    Parse { #[from] source: std::num::ParseIntError, pub },
    #[error("new")]
    New(u8,) Next
}

fn boxed(e: NoType) -> Box<dyn Error> {
    Box::new(e)
}

fn generic<T: std::fmt::Debug + Clone + 'static>(e: Generic<T>) -> Box<dyn Error> {
    Box::new(e)
}

fn read() -> Result<u8, Typing> {
    std::fs::read("a")?;
    Ok("1".parse::<u8>()?)
}

pub fn uses(a: &NoColon, b: &FromOnNothing) -> Vec<String> {
    let _ = (boxed, generic::<u8>, read);
    vec![a.to_string(), b.to_string(), (b as &dyn Error).source().is_none().to_string()]
}

fn main() {}
